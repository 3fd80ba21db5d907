// Errors raised by file operations of the program; the message names the file.
#pragma once

#include <QString>
#include <stdexcept>

class EFileError : public std::runtime_error {
public:
    explicit EFileError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

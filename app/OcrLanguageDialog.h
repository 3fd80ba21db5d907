// The languages of 截图翻译: follow the translation direction, or a choice
// of Tesseract's languages (Traditional Chinese and vertical Japanese among
// them). Written to [ocr] languages of the settings file on OK.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;

class TOcrLanguageDialog : public QDialog {
    Q_OBJECT
public:
    TOcrLanguageDialog(const QString &cfgFile, QWidget *parent = nullptr);
    // The '+'-joined choice, empty when following the direction.
    QString Choice() const;

    void accept() override;

private:
    QString FCfgFile;
    QCheckBox *FFollow = nullptr;
    QList<QCheckBox *> FLanguages;
};

// Pronunciation for the program and its tools: the speech module
// (speech/SpeechModule.h), opened from the program folder on first use.
#pragma once

#include <QString>

#include "speech/SpeechModule.h"

namespace pellora::speech {

// The one speaker of this process, made on the calling thread the first
// time (that thread must run an event loop while it speaks); null with the
// reason when the module or the speech service cannot be had.
ISpeaker *Speaker(QString *why);

}  // namespace pellora::speech

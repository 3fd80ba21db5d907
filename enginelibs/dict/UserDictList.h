// The settings dialog's way into the user's dictionaries: one optional
// export of libDictTranslate.so (UserDictList.cpp describes the requests
// and their JSON), found with dlsym under this name.
#pragma once

#include <cstdint>

extern "C" {
typedef int32_t (*TUserDictsReport)(const char *json, void *context);
typedef int32_t (*TUserDictsProc)(const char *request, TUserDictsReport report, void *context, const int32_t *cancel);
}

inline constexpr const char *kUserDictsExport = "PelloraUserDicts";

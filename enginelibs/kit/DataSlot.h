// Lazily opened, shared read-only data (a mapped index, a sentence file).
// Opened on first use by a worker thread; a failure is remembered until the
// settings are read again, so a broken file is not re-read on every query.
// Data that finds out later that its file is damaged (an index whose
// checksum is verified meanwhile) counts as a failure from then on.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace pellora::kit {

template <class T>
class DataSlot {
public:
    template <class OpenFn>
    std::shared_ptr<const T> Get(const std::string &key, OpenFn &&open) {
        std::lock_guard lock(FMu);
        if constexpr (requires(const T &t) { t.Damaged(); }) {
            if (FData && FData->Damaged()) FData.reset();
        }
        if (FTried && key == FKey) return FData;
        FTried = true;
        FKey = key;
        FData = open();
        return FData;
    }
    // Forget a failure (or everything, when `all`), so the next Get tries again.
    void Reset(bool all = false) {
        std::lock_guard lock(FMu);
        if (all || !FData) {
            FTried = false;
            FData.reset();
        }
    }

private:
    std::mutex FMu;
    bool FTried = false;
    std::string FKey;
    std::shared_ptr<const T> FData;
};

}  // namespace pellora::kit

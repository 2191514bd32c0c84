// The window's state file on any bytes: no crash; a state that reads writes
// back as a file the reader takes whole (never past its size limit), with the
// same values and the keywords short enough to keep, most recent first.
#include "FuzzCheck.h"

#include "app/WindowState.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace vendrix::app;

namespace {
constexpr qsizetype kReaderLimit = 1 << 20; // what LoadWindowState reads
constexpr std::size_t kLongestKept = 2048;  // bytes of one remembered keyword
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    const std::optional<TWindowState> state = ReadWindowState(text, &why);
    if (!state) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(state->Zoom >= 0.25 && state->Zoom <= 3.0);
    FUZZ_CHECK(state->Tree.Size >= 0 && state->Tools.Size >= 0);

    const QByteArray written = WriteWindowState(*state);
    FUZZ_CHECK(written.size() <= kReaderLimit);
    const std::optional<TWindowState> again = ReadWindowState(written);
    FUZZ_CHECK(again.has_value());
    TWindowState expected = *state;
    std::erase_if(expected.Keywords, [](const std::string& k) { return k.size() > kLongestKept; });
    FUZZ_CHECK(again->Keywords.size() <= expected.Keywords.size());
    expected.Keywords.resize(again->Keywords.size());
    FUZZ_CHECK(*again == expected);
    // Written once more, it stays the same.
    FUZZ_CHECK(WriteWindowState(*again) == written);
    return 0;
}

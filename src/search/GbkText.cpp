/*
 * Converts between UTF-8 and GB18030 or other iconv charsets, and measures and cuts UTF-8 texts by
 * the bytes they would take in GBK. TConverter wraps one iconv handle with a grow-and-flush loop.
 * FromGbk and ToGbk keep one converter per thread, while ToUtf8 opens a new one on each call.
 * CharAt is the shared strict UTF-8 reader: IsValidUtf8, GbkLength and CutToGbkLength step through
 * text with it, and the last two ask GbkCharLength for each character's size in GBK.
 */
#include "search/GbkText.h"

#include <QString>

#include <cerrno>
#include <iconv.h>

namespace vendrix::search {

namespace {

// The one iconv loop. The GBK converters are kept, one per direction and
// thread: opening one costs far more than a conversion.
class TConverter {
public:
    // iconv_open returns (iconv_t)-1 for a pair it cannot convert; Known() reports that, and the
    // destructor then skips iconv_close.
    TConverter(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
    ~TConverter() {
        if (Known())
            iconv_close(FHandle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool Known() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(std::string_view in) {
        // The reset comes first because a kept thread_local converter may still hold shift state
        // from an earlier conversion that threw.
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr); // reset shift state
        // The buffer starts at twice the input plus 8 bytes; on E2BIG it doubles, and the loop
        // resumes at `done`, with src and srcLeft where iconv left them.
        std::string out(in.size() * 2 + 8, '\0');
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t done = 0;
        for (bool flushing = false;;) {
            char* dst = out.data() + done;
            std::size_t dstLeft = out.size() - done;
            // Once all input has converted, one more call with null input writes any closing shift
            // sequence; the loop ends only when that call succeeds.
            const std::size_t rc = flushing ? iconv(FHandle, nullptr, nullptr, &dst, &dstLeft)
                                            : iconv(FHandle, &src, &srcLeft, &dst, &dstLeft);
            done = out.size() - dstLeft;
            if (rc != static_cast<std::size_t>(-1)) {
                if (flushing)
                    break;
                flushing = true; // a stateful charset may have a last shift to write
                continue;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // Any other error, such as an invalid byte or a sequence cut at the end, throws; the
            // offset is the count of input bytes consumed, for example 5 when the sixth byte is
            // bad.
            throw TDecodeError("invalid or incomplete byte sequence at offset " +
                               std::to_string(in.size() - srcLeft));
        }
        out.resize(done);
        return out;
    }

private:
    iconv_t FHandle;
};

// A missing GB18030 converter throws std::runtime_error, not TDecodeError, so callers that catch
// only TDecodeError, such as DecodeBody, let it through.
TConverter& Kept(TConverter& converter, const char* to, const char* from) {
    if (!converter.Known())
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    return converter;
}

TConverter& FromGbk() {
    // Opened on first use in each thread, so no two threads share one handle's conversion state.
    thread_local TConverter converter("UTF-8", "GB18030");
    return Kept(converter, "UTF-8", "GB18030");
}

TConverter& ToGbk() {
    thread_local TConverter converter("GB18030", "UTF-8");
    return Kept(converter, "GB18030", "UTF-8");
}

// Length of the UTF-8 sequence starting with `lead`, or 0 when it cannot start one.
std::size_t SequenceLength(unsigned char lead) {
    // Continuation bytes 0x80..0xBF, 0xC0, 0xC1 and bytes above 0xF4 give 0: they cannot start a
    // well-formed sequence.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The well-formed character at the start of `text`, or 0 bytes when there is none.
std::size_t CharAt(std::string_view text, char32_t& code) {
    // Callers pass a non-empty `text`; the loops in this file only call with text left.
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t n = SequenceLength(lead);
    if (n == 0 || n > text.size())
        return 0;
    if (n == 1) {
        code = lead;
        return 1;
    }
    // Keeps the lead byte's payload bits: for n = 3 the mask is 0xFF >> 4 = 0x0F.
    code = lead & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and code points beyond U+10FFFF; for example E0 80 80
    // decodes to 0, below the 0x800 minimum for three bytes, so it gives 0.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMin[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

std::size_t GbkCharLength(std::string_view utf8Char, char32_t code) {
    // Fast paths avoid iconv: ASCII takes 1 byte, U+4E00..U+9FA5 take 2, supplementary-plane
    // characters take 4 in GB18030; every other character is converted to learn its size.
    if (code < 0x80)
        return 1;
    if (code >= 0x4E00 && code <= 0x9FA5) // the CJK block GBK holds whole
        return 2;
    if (code >= 0x10000)
        return 4;
    return ToGbk().Convert(utf8Char).size();
}

} // namespace

std::string GbkToUtf8(std::string_view gbk) {
    return FromGbk().Convert(gbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
    return ToGbk().Convert(utf8);
}

std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& charset) {
    // A new converter on every call: an unknown charset gives nullopt, and conversion errors throw
    // TDecodeError from Convert.
    TConverter converter("UTF-8", charset.c_str());
    if (!converter.Known())
        return std::nullopt;
    return converter.Convert(bytes);
}

std::string Latin1ToUtf8(std::string_view latin1) {
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()))
        .toUtf8()
        .toStdString();
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces and tabs are trimmed; other whitespace stays.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsValidUtf8(std::string_view text) {
    char32_t code = 0;
    while (!text.empty()) {
        const std::size_t n = CharAt(text, code);
        if (n == 0)
            return false;
        text.remove_prefix(n);
    }
    return true;
}

std::size_t GbkLength(std::string_view utf8) {
    std::size_t length = 0;
    char32_t code = 0;
    while (!utf8.empty()) {
        std::size_t n = CharAt(utf8, code);
        // A byte that starts no valid character counts as 1 and is stepped over alone, so the walk
        // always advances.
        length += n ? GbkCharLength(utf8.substr(0, n), code) : 1;
        utf8.remove_prefix(n ? n : 1);
    }
    return length;
}

std::string_view CutToGbkLength(std::string_view utf8, std::size_t capacity) {
    std::size_t length = 0;
    std::size_t pos = 0;
    char32_t code = 0;
    while (pos < utf8.size()) {
        const std::string_view rest = utf8.substr(pos);
        const std::size_t n = CharAt(rest, code);
        const std::size_t bytes = n ? GbkCharLength(rest.substr(0, n), code) : 1;
        // Stops before the first character that would exceed `capacity`, so no character is split;
        // with capacity 3, "a中b" counts 1 + 2 = 3, then b would make 4, giving "a中".
        if (length + bytes > capacity)
            break;
        length += bytes;
        pos += n ? n : 1;
    }
    return utf8.substr(0, pos);
}

} // namespace vendrix::search

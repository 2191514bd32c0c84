// The JSON reader and the template formatter on any bytes: no crash, and a
// document that reads as JSON writes back as JSON that reads the same.
#include "FuzzCheck.h"

#include "render/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vendrix::render;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first line is a template, the rest the document.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    const std::string_view tmpl =
        nl == std::string_view::npos ? std::string_view{} : input.substr(0, nl);
    const std::string_view doc = nl == std::string_view::npos ? input : input.substr(nl + 1);

    bool ok = false;
    const TJsonValue root = ParseJson(doc, &ok);
    const std::string formatted = FormatTemplate(root, tmpl);
    (void)formatted;
    for (const TJsonValue* v : root.Elements())
        (void)v->Text();
    if (!ok) {
        FUZZ_CHECK(root.Kind() == TJsonValue::EKind::String);
        return 0;
    }
    const std::string json = root.ToJson();
    bool again = false;
    const TJsonValue reread = ParseJson(json, &again);
    FUZZ_CHECK(again);
    FUZZ_CHECK(reread.ToJson() == json);
    return 0;
}

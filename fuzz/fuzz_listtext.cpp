// The server's list parser on any text: it refuses it, or gives values whose list text is the
// input itself (the form is canonical: no blanks, no choices) and that parse back the same.

#include "FuzzCheck.h"
#include "wire/ListText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QStringList> values = Wire::parseListText(text);
    if (!values)
        return 0;
    const QString written = Wire::formatListText(*values);
    FUZZ_CHECK(written == text, "a parsed list does not write back as its text");
    const std::optional<QStringList> again = Wire::parseListText(written);
    FUZZ_CHECK(again && *again == *values, "a written list does not parse back to its values");
    return 0;
}

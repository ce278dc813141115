// The system's converters for text decoding on Linux: ICU.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>

#include "lib/text_decoding_system.h"

namespace tunora {
namespace {

// Every malformed or unmapped sequence becomes one U+FFFD (ICU's own substitution would give
// U+001A for some single-byte converters).
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* error) {
  // For the reasons that pass this test, *error arrives holding the conversion failure; clearing
  // it below is what lets ucnv_toUnicode carry on past the bad sequence.
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *error = U_ZERO_ERROR;
  static const UChar kFffd = 0xFFFD;
  // When the output is full, ICU keeps the unit inside the converter and reports an overflow, so
  // the growing loop in decode_with_system still receives it.
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

}  // namespace

std::optional<std::string> decode_with_system(std::string_view bytes, const SystemEncoding& encoding) {
  if (!encoding.icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(encoding.icu, &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;  // not in this build of ICU's data
  ucnv_setToUCallBack(converter.get(), substitute_replacement, nullptr, nullptr, nullptr, &status);

  // One unit per byte is the first guess; the extra 16 keep the buffer non-empty for empty input,
  // so doubling it can grow it. Ten bytes start with 26 units, then 52.
  std::u16string utf16(bytes.size() + 16, u'\0');
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  size_t written = 0;
  for (;;) {
    // Both pointers are taken anew in each round because resize may move the buffer; `written` and
    // the advanced `source` make the next round continue where the last one stopped.
    UChar* target = reinterpret_cast<UChar*>(utf16.data()) + written;
    UChar* target_end = reinterpret_cast<UChar*>(utf16.data()) + utf16.size();
    status = U_ZERO_ERROR;
    // The flush argument is true because the whole input is present: a sequence cut off at the end
    // is then reported to the callback instead of being held back for more bytes.
    ucnv_toUnicode(converter.get(), &target, target_end, &source, source_end, nullptr, true, &status);
    written = static_cast<size_t>(target - reinterpret_cast<UChar*>(utf16.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      utf16.resize(utf16.size() * 2);
      continue;
    }
    break;
  }
  utf16.resize(written);

  // Three bytes per UTF-16 unit is the worst case, since a surrogate pair takes four bytes for two
  // units.
  std::string out(utf16.size() * 3, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), 0xFFFD,
                     nullptr, &status);
  // A text that fills `out` exactly, such as a lone euro sign with its three bytes, yields only a
  // not-terminated warning, which U_SUCCESS accepts.
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace tunora

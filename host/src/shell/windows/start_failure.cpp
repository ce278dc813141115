/*
 * Turns a failed start of the web view into two texts: an English description that ends in the
 * system's reason, and a Serbian notice made of the cause and a remedy. The three functions
 * outside the unnamed namespace follow the stages of a start: loading the loader, creating the
 * environment, making the web view in a window. They share the wording helpers and only return the
 * pair; showing it is up to the caller.
 */
#include "shell/windows/start_failure.h"

#include <winerror.h>

#include "platform/windows/wide.h"
#include "shell/windows/com.h"

namespace tunora::shell::win32 {
namespace {

using platform::win::widen;

constexpr wchar_t kCannotStart[] = L"Tunora ne može da se pokrene: ";
constexpr wchar_t kRuntimePage[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// `what` continues the sentence begun by kCannotStart, so it starts in lower case unless a name
// comes first, and brings its own full stop. `remedy` stands alone after a blank line.
std::wstring notice(std::wstring_view what, std::wstring_view remedy) {
  return std::wstring(kCannotStart) + std::wstring(what) + L"\n\n" + std::wstring(remedy);
}

// `before` opens the sentence and must end in a space, because the fixed text goes on in lower
// case: "Ponovo " gives "Ponovo instalirajte ...", which asks for a reinstall.
std::wstring get_runtime(std::wstring_view before) {
  return std::wstring(before) + L"instalirajte Microsoft Edge WebView2 Runtime (preuzmite ga sa " +
         kRuntimePage + L"), pa ponovo pokrenite Tunoru.";
}

// The code after the description, so that the line names the exact failure.
std::string with_code(std::string text, HRESULT hr) { return text + ": " + hresult_text(hr); }

}  // namespace

// `error` goes into the description only; the notice has the same wording for every reason and
// takes the wide path directly.
StartFailure loader_failure(const std::filesystem::path& dll, const std::string& error) {
  const std::string path = platform::win::narrow(dll.wstring());
  return {"the WebView2 loader " + path + " beside the program could not be loaded: " + error,
          notice(L"pored programa nedostaje datoteka WebView2Loader.dll (" + dll.wstring() + L").",
                 L"Ponovo instalirajte Tunoru: instalacioni program postavlja tu datoteku pored "
                 L"tunora.exe.")};
}

StartFailure environment_failure(HRESULT hr, const std::filesystem::path& data_folder) {
  const std::wstring folder = data_folder.wstring();
  const std::string folder_text = platform::win::narrow(folder);
  // The labels are whole HRESULTs, so Win32 errors are wrapped first: ERROR_FILE_NOT_FOUND is 2
  // and becomes 0x80070002. A bare 2 would not match.
  switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
      return {with_code("the Microsoft Edge WebView2 Runtime is not installed", hr),
              notice(L"na računaru nije instaliran Microsoft Edge WebView2 Runtime, u kojem Tunora "
                     L"prikazuje svoj prozor.",
                     get_runtime(L"Da biste je koristili, "))};
    case HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED):
      return {with_code("the WebView2 Runtime version the web view used has been uninstalled", hr),
              notice(L"verzija programa Microsoft Edge WebView2 Runtime koju je koristila je "
                     L"uklonjena.",
                     get_runtime(L"Ako se ovo ponovi kad je opet pokrenete, "))};
    // Read as too many Runtime versions left behind, not as a full disk, so the remedy is to close
    // the programs holding them, not to free space.
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
      return {with_code("too many earlier versions of the WebView2 Runtime are still installed "
                        "(running web views hold back their removal)", hr),
              notice(L"na računaru je ostalo previše starih verzija programa WebView2 Runtime, "
                     L"jer ih otvoreni programi drže u upotrebi.",
                     L"Zatvorite ostale programe ili ponovo pokrenite računar, pa opet pokrenite "
                     L"Tunoru.")};
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
      return {with_code("a WebView2 browser process with other options already runs on the data "
                        "folder " + folder_text, hr),
              notice(L"WebView2 Runtime već radi za drugu kopiju Tunore, sa drugačijim "
                     L"podešavanjima.",
                     L"Zatvorite sve kopije Tunore i pokrenite je ponovo.")};
    case HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED):
      return {with_code("the browser folder given is an installation of the Edge browser, not of "
                        "the WebView2 Runtime", hr),
              notice(L"zadata fascikla pregledača je instalacija pregledača Microsoft Edge, a ne "
                     L"programa WebView2 Runtime.",
                     get_runtime(L"Da biste je koristili, "))};
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
      return {with_code("the web view's data folder " + folder_text +
                        " cannot be made: a file of that name is in its place", hr),
              notice(L"fascikla za podatke prozora (" + folder +
                     L") ne može da se napravi jer na njenom mestu postoji datoteka istog imena.",
                     L"Uklonite ili preimenujte tu datoteku, pa ponovo pokrenite Tunoru.")};
    // Already an HRESULT (0x80070005), so it is not wrapped; a further case for the wrapped
    // ERROR_ACCESS_DENIED would be a duplicate label.
    case E_ACCESSDENIED:
      return {with_code("the web view's data folder " + folder_text +
                        " cannot be made: access denied", hr),
              notice(L"nema dozvole da napravi fasciklu za podatke prozora (" + folder + L").",
                     L"Proverite dozvole te fascikle, pa ponovo pokrenite Tunoru.")};
    case E_FAIL:
      return {with_code("the WebView2 Runtime could not start", hr),
              notice(L"Microsoft Edge WebView2 Runtime nije uspeo da se pokrene.",
                     get_runtime(L"Ako se ovo ponovi kad je opet pokrenete, ponovo "))};
    // This case and the next depend on how the program set up the thread, which the user cannot
    // change, so the notice asks for a report instead of a reinstall.
    case CO_E_NOTINITIALIZED:
      return {with_code("the web view's thread has no COM apartment (CoInitializeEx was not called)", hr),
              notice(L"unutrašnja greška programa (nit prozora nije pripremljena za COM).",
                     L"Prijavite grešku proizvođaču Tunore.")};
    case RPC_E_CHANGED_MODE:
      return {with_code("the web view's thread is in a multithreaded COM apartment", hr),
              notice(L"unutrašnja greška programa (nit prozora je u pogrešnom COM režimu).",
                     L"Prijavite grešku proizvođaču Tunore.")};
    // No fixed text describes these codes, so the system's text and the code go into the notice as
    // well, widened from hresult_text.
    default:
      return {with_code("the WebView2 environment could not be created", hr),
              notice(L"okruženje prozora (WebView2) ne može da se napravi: " +
                         widen(hresult_text(hr)) + L".",
                     get_runtime(L"Ponovo "))};
  }
}

StartFailure web_view_failure(HRESULT hr) {
  return {with_code("the web view could not be made in the window", hr),
          notice(L"prozor (WebView2) ne može da se napravi: " + widen(hresult_text(hr)) + L".",
                 get_runtime(L"Ponovo "))};
}

}  // namespace tunora::shell::win32

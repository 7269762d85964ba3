/*
 * Maps an error number to a fixed English sentence through one stateless switch, so it can be
 * called from any thread and leaves the thread's last error alone. UrlDownloadErrorText falls back
 * on it for the Win32 numbers it has no text of its own for, so a sentence changed here also
 * changes what download errors show.
 */
#include "platform/inet/InternetErrors.h"

namespace platform {

std::string InternetErrorText(DWORD error) {
  // The ERROR_INTERNET_ and ERROR_HTTP_ constants are LONG while errors travel as DWORD; the cast
  // gives the switch the type of its labels. Two labels with the same value would not compile, so
  // each number has one text.
  switch (static_cast<LONG>(error)) {
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER:
      return "The data area passed to a system call is too small.";
    // Downloads reach this too: FromTransportError keeps this number inside its HRESULT, and
    // UrlDownloadErrorText takes it out again.
    case ERROR_FILE_TOO_LARGE:
      return "The answer is larger than the program accepts.";
    case ERROR_INTERNET_OUT_OF_HANDLES:
      return "No more handles could be generated at this time.";
    case ERROR_INTERNET_TIMEOUT:
      return "The operation timed out.";
    case ERROR_INTERNET_INTERNAL_ERROR:
      return "An internal error occurred.";
    case ERROR_INTERNET_INVALID_URL:
      return "The URL is invalid.";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return "The URL scheme could not be recognized, or is not supported.";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved.";
    case ERROR_INTERNET_INVALID_OPTION:
      return "The option is invalid.";
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return "The operation was canceled.";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
      return "The handle is in the wrong state for the requested operation.";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "A connection with the server could not be established.";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "The connection with the server was terminated abnormally.";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "The connection with the server was reset.";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return "The date in the certificate is invalid or has expired.";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return "The host name in the certificate is invalid or does not match.";
    case ERROR_INTERNET_INVALID_CA:
      return "The certificate authority is invalid or incorrect.";
    case ERROR_HTTP_HEADER_NOT_FOUND:
      return "The requested header could not be located.";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed.";
    case ERROR_HTTP_INVALID_HEADER:
      return "The supplied header is invalid.";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return "A security channel error occurred.";
    case ERROR_INTERNET_DISCONNECTED:
      return "The Internet connection has been lost.";
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
      return "The proxy server could not be reached.";
    default:
      // Zero and unlisted numbers end here. Callers must expect an empty text and show the number
      // itself if they need something visible.
      return std::string();
  }
}

}  // namespace platform

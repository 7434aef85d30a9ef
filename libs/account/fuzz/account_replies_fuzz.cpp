// The account server's replies and the opened address book: every decoder of
// what the network sends must refuse bad input with an error, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zavc/account/book.hpp"
#include "zavc/account/client.hpp"
#include "zavc/account/link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zavc::account::decode_me(text);
  (void)zavc::account::decode_book_reply(text);
  (void)zavc::account::decode_session_token(text);
  (void)zavc::account::book_from_json(text);
  (void)zavc::account::parse_link_text(text);
  (void)zavc::account::base64_decode(text);
  return 0;
}

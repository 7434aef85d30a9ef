// Every protobuf envelope and signed payload through the strict decoder:
// what decodes must encode, decode again to the same bytes and print.
#include <cstdlib>
#include <memory>

#include "fuzz_support.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/proto/rdv.hpp"

ZAVC_FUZZ_MALLOC_LIMIT_MB(1)

namespace {

// The order is part of the input format: the first byte modulo the array size picks the type, so
// 23 with ten entries picks index 3, PairServerMsg. Reordering or adding entries changes what
// saved inputs mean.
const google::protobuf::Message* const k_types[] = {
    &zavc::proto::RdvServerMsg::default_instance(),  &zavc::proto::RdvClientMsg::default_instance(),
    &zavc::proto::PairClientMsg::default_instance(), &zavc::proto::PairServerMsg::default_instance(),
    &zavc::proto::IdBinding::default_instance(),     &zavc::proto::ConnectIntent::default_instance(),
    &zavc::proto::IntentAck::default_instance(),     &zavc::proto::Reveal::default_instance(),
    &zavc::proto::Decision::default_instance(),      &zavc::proto::MailPlain::default_instance(),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no type to pick, and size - 1 would wrap around.
  if (size == 0) return 0;
  const auto& proto = *k_types[data[0] % std::size(k_types)];
  std::span<const std::uint8_t> body(data + 1, size - 1);
  std::unique_ptr<google::protobuf::Message> msg(proto.New());
  if (!zavc::proto::merge_strict(body, *msg)) return 0;
  auto bytes = zavc::proto::encode(*msg);
  std::unique_ptr<google::protobuf::Message> again(proto.New());
  // The comparison is between two encodings, not with the input, because skipped unknown fields
  // are absent from both.
  if (!zavc::proto::merge_strict(bytes, *again) || zavc::proto::encode(*again) != bytes) std::abort();
  if (zavc::proto::text_form(*again) != zavc::proto::text_form(*msg)) std::abort();
  // Run only to exercise the printing of the oneof; the text is dropped.
  if (const auto* env = dynamic_cast<const zavc::proto::RdvServerMsg*>(msg.get())) (void)zavc::proto::member_text(*env);
  return 0;
}

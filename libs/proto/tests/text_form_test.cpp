#include <gtest/gtest.h>

#include "bytes.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/proto/rdv.hpp"

using namespace zavc::proto;
using namespace zavc::proto::testbytes;

TEST(TextForm, FieldsValuesAndNames) {
  Error e;
  e.set_code(Error::RateLimited);
  e.set_retry_after_ms(60000);
  EXPECT_EQ(text_form(e), "Error { code: RateLimited, retry_after_ms: 60000, detail: \"\" }");
  e.set_code(static_cast<Error::ErrorCode>(42));
  e.set_detail("say \"hi\"\n\\\x01");
  EXPECT_EQ(text_form(e), "Error { code: 42, retry_after_ms: 60000, detail: \"say \\\"hi\\\"\\n\\\\\\u{1}\" }");

  MailSent sent;
  sent.add_status(MailSent::Ok);
  sent.add_status(MailSent::RateLimited);
  sent.add_status(static_cast<MailSent::MailStatus>(9));
  EXPECT_EQ(text_form(sent), "MailSent { status: [Ok, RateLimited, 9] }");

  ProfileSetResult set;
  set.set_status(static_cast<ProfileSetResult::ProfileStatus>(12));
  EXPECT_EQ(text_form(set), "ProfileSetResult { status: 12, profile: None }");
  EXPECT_EQ(text_form(PresenceNotify()), "PresenceNotify { info: None }");
  EXPECT_EQ(text_form(Ack()), "Ack");

  RegisterResponse reg;
  reg.mutable_binding()->set_payload("\x01\xFF");
  EXPECT_EQ(text_form(reg), "RegisterResponse { binding: Some(Signed { payload: [1, 255], signature: [] }) }");

  ResolveResponse res;
  res.set_wakeable(true);
  res.add_rotation_chain()->set_binding_version(3);
  EXPECT_EQ(text_form(res),
            "ResolveResponse { binding: None, online: false, wakeable: true, rotation_chain: [KeyRotationProof { "
            "old_key: [], new_key: [], sig_by_old_key: [], binding_version: 3 }] }");

  ServerHello hello;
  hello.add_features("mail/1");
  hello.add_features("Привет");
  EXPECT_EQ(text_form(hello),
            "ServerHello { protocol_minor: 0, server_time_unix: 0, pow_challenge: [], pow_difficulty_bits: 0, "
            "features: [\"mail/1\", \"Привет\"] }");
}

TEST(TextForm, OneofMembersAndEnvelopes) {
  Forwarded fwd;
  fwd.set_from_device_key("\x05");
  EXPECT_EQ(text_form(fwd), "Forwarded { from_device_key: [5], msg: None }");
  fwd.mutable_intent_ack()->set_signature("\x07");
  EXPECT_EQ(text_form(fwd),
            "Forwarded { from_device_key: [5], msg: Some(IntentAck(Signed { payload: [], signature: [7] })) }");

  RdvServerMsg env;
  EXPECT_EQ(member_text(env), "None");
  env.mutable_ack();
  EXPECT_EQ(member_text(env), "Ack(Ack)");
  env.mutable_error()->set_code(Error::Offline);
  EXPECT_EQ(member_text(env), "Error(Error { code: Offline, retry_after_ms: 0, detail: \"\" })");
  env.mutable_presence();
  EXPECT_EQ(member_text(env), "Presence(PresenceList { items: [] })");
  env.mutable_rotated_binding();
  EXPECT_EQ(member_text(env), "RotatedBinding(Signed { payload: [], signature: [] })");

  RdvClientMsg client;
  client.mutable_register_()->set_pow_nonce(5);
  EXPECT_EQ(text_form(client), "RdvClientMsg { request_id: 0, msg: Some(Register(RegisterRequest { pow_nonce: 5 })) }");

  EXPECT_EQ((Refused{3, 0}).text_form(), "Refused { code: 3, retry_after_ms: 0 }");
}

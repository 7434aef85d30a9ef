// Every protobuf message of the server session, pairing and mail, generated
// from libs/proto/proto/*.proto into namespace zavc::proto. Oneof members
// are snake case (RdvClientMsg::register_(), RdvServerMsg::mail_sent());
// named enumerations are nested in the message that uses them
// (Error::RateLimited, MailSent::RateLimited) so that their values do not
// clash; enumerations without named values are int32 fields. Inside
// namespace zavc::proto, Error is the server's refusal message: write
// ::zavc::Error for an error value there.
#pragma once

#include "zavc/proto/zavc_common.pb.h"
#include "zavc/proto/zavc_mail.pb.h"
#include "zavc/proto/zavc_pair.pb.h"
#include "zavc/proto/zavc_rdv.pb.h"
#include "zavc/proto/zavc_server.pb.h"
#include "zavc/proto/zavc_social.pb.h"

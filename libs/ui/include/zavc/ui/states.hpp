// The named states of the windows: what a facade property holds when it is
// one of a few states. QML compares with the names (`UiStates.Page.Settings`),
// C++ with the enum; the numbers are the ones the controllers always used.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace zavc::ui::states {
Q_NAMESPACE
QML_NAMED_ELEMENT(UiStates)
// The same value name in two enums must not shadow one in QML.
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// The main window's pages (the number is the navigation's page number).
enum class Page {
  Home = 0,
  Contacts = 1,
  History = 2,
  Files = 3,
  Settings = 4,
  Profile = 5,
  Trusted = 6,
  Messenger = 8
};
Q_ENUM_NS(Page)

// The connect card.
enum class ConnectPhase { Idle = 0, Connecting = 1, Connected = 2 };
Q_ENUM_NS(ConnectPhase)

// The rows of the connect method chooser, in their order.
enum class ConnectMethod { Auto = 0, Lan = 1, Ip = 2, Fallback = 3 };
Q_ENUM_NS(ConnectMethod)

// What a connect is for; call wins over files over watching.
enum class ConnectPurpose { Control = 0, Watch = 1, Call = 2, Files = 3 };
Q_ENUM_NS(ConnectPurpose)

// What the connect field holds.
enum class TargetKind { Empty = 0, PartialId = 1, Id = 2, Address = 3, Code = 4, Unrecognised = 5 };
Q_ENUM_NS(TargetKind)

// Whether the connect field's text can be connected to.
enum class TargetStatus { Unusable = 0, Usable = 1, Empty = 2 };
Q_ENUM_NS(TargetStatus)

// The link to the service's server.
enum class ServerState { Connecting = 0, Ready = 1, Offline = 2 };
Q_ENUM_NS(ServerState)

// The update flow. None is the start and what a check the user asked for
// leaves when it fails. KeptPrevious: the new version was installed and did
// not start, and this one runs on; nothing is left to retry.
enum class UpdateState {
  None = 0,
  Available = 1,
  Downloading = 2,
  Failed = 3,
  Checking = 4,
  UpToDate = 5,
  Installing = 6,
  KeptPrevious = 7
};
Q_ENUM_NS(UpdateState)

// Who sees this computer's presence.
enum class PresenceVisibility { Everyone = 0, Contacts = 1, Nobody = 2 };
Q_ENUM_NS(PresenceVisibility)

// The call of a window's call view.
enum class CallPhase { None = 0, Calling = 1, InCall = 2, PeerSharing = 3, Sharing = 4 };
Q_ENUM_NS(CallPhase)

// How a control of the call bar looks.
enum class CallButtonLook { Normal = 0, Active = 1, Alert = 2, Danger = 3, Disabled = 4 };
Q_ENUM_NS(CallButtonLook)

// The session panel's open drop-down.
enum class PanelMenu { None = 0, Quality = 2, Sound = 3, AddToCall = 4 };
Q_ENUM_NS(PanelMenu)

// The call mark of the connect entry in the navigation.
enum class CallMarker { None = 0, Calling = 1, InCall = 2 };
Q_ENUM_NS(CallMarker)

// What the call or control prompt asks.
enum class PromptKind { Call = 0, Control = 1 };
Q_ENUM_NS(PromptKind)

// The session history page's direction filter.
enum class HistoryFilter { All = 0, Incoming = 1, Outgoing = 2 };
Q_ENUM_NS(HistoryFilter)

// The two tabs of the call's side panel.
enum class ChatTab { Messages = 0, Files = 1 };
Q_ENUM_NS(ChatTab)

// How the peer's picture fills the call stage.
enum class VideoFit { Window = 0, Actual = 1 };
Q_ENUM_NS(VideoFit)

// What one row of the call chat is.
enum class ChatItemKind { System = 0, Text = 1, File = 2 };
Q_ENUM_NS(ChatItemKind)

// Where a file of the call chat or of a session window's transfers stands.
// Waiting is a session transfer the other side has not taken yet; Queued a
// call file held until the peer answers.
enum class FileItemState { Running = 0, Done = 1, Failed = 2, Waiting = 3, Queued = 4 };
Q_ENUM_NS(FileItemState)

// The delivery of an own messenger message.
enum class MessageStatus { Waiting = 0, Sent = 1, Delivered = 2, Read = 3, Failed = 4 };
Q_ENUM_NS(MessageStatus)

// The share picker's tabs.
enum class PickerTab { Screens = 0, Windows = 1 };
Q_ENUM_NS(PickerTab)

// The nickname field's check; Refused, Reserved and Taken cannot be saved.
// Checking: it fits the rules and the server is being asked whether it is free.
enum class NickState { Empty = 0, Fits = 1, Refused = 2, Reserved = 3, Taken = 4, Checking = 5 };
Q_ENUM_NS(NickState)

}  // namespace zavc::ui::states

namespace zavc::ui {
using states::CallButtonLook;
using states::CallMarker;
using states::CallPhase;
using states::ChatItemKind;
using states::ChatTab;
using states::ConnectMethod;
using states::ConnectPhase;
using states::ConnectPurpose;
using states::FileItemState;
using states::HistoryFilter;
using states::MessageStatus;
using states::NickState;
using states::Page;
using states::PanelMenu;
using states::PickerTab;
using states::PresenceVisibility;
using states::PromptKind;
using states::ServerState;
using states::TargetKind;
using states::TargetStatus;
using states::UpdateState;
using states::VideoFit;
}  // namespace zavc::ui

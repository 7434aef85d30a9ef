// The network library's sources live in one file per module beside this one.
namespace zavc::net {}

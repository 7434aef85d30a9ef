// The messenger library's sources live in one file per concern beside this one.
namespace zavc::messenger {}

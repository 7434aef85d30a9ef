// The program's modules live in one folder each beside this file.
namespace zavc {}

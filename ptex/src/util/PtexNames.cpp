/*
 * Turns enumeration values into fixed display strings by indexing a local table, with a bounds
 * check in one shared helper. A value outside its table gives a parenthesised fallback, never
 * null. The strings are literals, so callers must not free them.
 */
#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

namespace {
// N is deduced from the table, so the bound follows its length; names must stay in enumerator
// order, starting at 0.
template <int N>
const char* nameOf(const char* const (&names)[N], int value, const char* invalid) {
    return (value >= 0 && value < N) ? names[value] : invalid;
}
}  // namespace

const char* MeshTypeName(MeshType mt) {
    static const char* const names[] = {"triangle", "quad"};
    return nameOf(names, mt, "(invalid mesh type)");
}

const char* DataTypeName(DataType dt) {
    static const char* const names[] = {"uint8", "uint16", "float16", "float32"};
    return nameOf(names, dt, "(invalid data type)");
}

const char* BorderModeName(BorderMode m) {
    static const char* const names[] = {"clamp", "black", "periodic"};
    return nameOf(names, m, "(invalid border mode)");
}

const char* EdgeFilterModeName(EdgeFilterMode m) {
    static const char* const names[] = {"none", "tanvec"};
    return nameOf(names, m, "(invalid edge filter mode)");
}

const char* EdgeIdName(EdgeId eid) {
    static const char* const names[] = {"bottom", "right", "top", "left"};
    return nameOf(names, eid, "(invalid edge id)");
}

const char* MetaDataTypeName(MetaDataType mdt) {
    static const char* const names[] = {"string", "int8", "int16", "int32", "float", "double"};
    return nameOf(names, mdt, "(invalid meta data type)");
}

PTEX_NAMESPACE_END

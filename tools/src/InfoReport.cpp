/*
 * Fills an InfoReport from an open Ptex texture and renders it as text or JSON. describeFile
 * gathers the summary, the metadata and an optional range of faces, while checkFile gathers
 * adjacency and mesh problems. The rendering functions work from the finished report alone and
 * never touch the texture. Reader messages are drained from PtexMessages at chosen points, so the
 * order of reads and drains decides whether a message ends up as a warning, an error or a problem.
 */
#include "tools/InfoReport.h"

#include <cstdarg>
#include <cstdio>

#include "tools/ErrorLine.h"
#include "tools/PtexFiles.h"

namespace vez::tools {

namespace {

// Formats into a stack buffer first and allocates only when the result is too long. vsnprintf
// returns the full length without the terminator, so 511 characters still fit in buf, while 512
// take the second pass with a 513-byte string. The format attribute lets the compiler check the
// arguments of direct calls.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    // A negative result is a formatting error; out then stays as it was.
    if (n < 0) return;
    if (size_t(n) < sizeof(buf)) {
        out.append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    // The first vsnprintf has used up the argument list, so it must be started again before the
    // second pass.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    out.append(big.data(), size_t(n));
}

// Yields one line of printable ASCII whatever the input holds: a newline becomes \x0a, and a
// two-byte UTF-8 character becomes two escapes such as \xc3\xa9. Quotes and backslashes are
// escaped the same way, so a bare quote can only be the closing one.
std::string quoted(const std::string& s) {
    std::string r = "\"";
    for (const char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative and %02x would print them
        // sign-extended, as ffffffc3 instead of c3.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            appendf(r, "\\x%02x", c);
        else
            r += char(c);
    }
    return r + "\"";
}

// ---- gathering ----

template <class T, class Out>
bool readArray(PtexMetaData& m, int index, std::vector<Out>& out) {
    // Null and zero are the failure values, so a getValue that sets neither is seen as a failed
    // read, and out is left untouched.
    const T* v = nullptr;
    int n = 0;
    m.getValue(index, v, n);
    if (!v || n <= 0) return false;  // the writer never stores an empty array
    // Copies the values and converts each to the vector's element type, which lets the three
    // integer widths share e.ints.
    out.assign(v, v + n);
    return true;
}

// Fills only the field that matches e.type and leaves the others empty, which writeMetaJson relies
// on when it loops over all three number vectors. An empty string counts as read, since only a
// null pointer fails. A type without a case returns false and so is reported as unreadable.
bool readValue(PtexMetaData& m, int index, MetaEntry& e) {
    switch (e.type) {
        case Ptex::mdt_string: {
            const char* s = nullptr;
            m.getValue(index, s);
            if (s) e.text = s;
            return s != nullptr;
        }
        case Ptex::mdt_int8:
            return readArray<int8_t>(m, index, e.ints);
        case Ptex::mdt_int16:
            return readArray<int16_t>(m, index, e.ints);
        case Ptex::mdt_int32:
            return readArray<int32_t>(m, index, e.ints);
        case Ptex::mdt_float:
            return readArray<float>(m, index, e.floats);
        case Ptex::mdt_double:
            return readArray<double>(m, index, e.doubles);
    }
    return false;
}

// Every key; the values until kUnreadableTried of them failed. The errors name the first few
// that failed.
void readMetadata(PtexTexture& t, InfoReport& r) {
    PtexPtr<PtexMetaData> m(t.getMetaData());
    // No error is added here; describeFile picks up the reader's own message after this returns.
    if (!m) return;
    int unreadable = 0, notRead = 0;
    std::string first;
    for (int i = 0; i < m->numKeys(); i++) {
        MetaEntry e;
        const char* key = "";
        // The type arrives together with the key, so it can still be shown for an entry whose
        // value fails.
        m->getKey(i, key, e.type);
        e.key = key ? key : "";
        // From here on the remaining keys are still listed, but their values are no longer
        // requested.
        if (unreadable >= kUnreadableTried) {
            e.state = MetaEntry::State::NotRead;
            notRead++;
        } else if (!readValue(*m, i, e)) {
            e.state = MetaEntry::State::Unreadable;
            // The test sees the count before the increment, so failures one to four are named. A
            // fifth only raises the count and adds the dots to the message.
            if (unreadable++ < 4) first += (first.empty() ? "" : ", ") + quoted(e.key);
        }
        r.metadata.push_back(std::move(e));
    }
    if (unreadable == 0) return;
    // Five failures read as: 5 metadata values unreadable ("a", "b", "c", "d", ...).
    r.errors.push_back(std::to_string(unreadable) +
                       (unreadable == 1 ? " metadata value" : " metadata values") +
                       " unreadable (" + first + (unreadable > 4 ? ", ..." : "") + ")");
    if (notRead > 0)
        r.errors.push_back(std::to_string(notRead) + " more metadata values not read after " +
                           std::to_string(unreadable) + " unreadable ones");
}

void readSummary(PtexTexture& t, InfoReport& r) {
    r.meshType = t.meshType();
    r.dataType = t.dataType();
    r.channels = t.numChannels();
    // An index outside the channels is stored as -1, the one value the renderers show as no alpha.
    // With 4 channels, 3 is kept and 4 becomes -1.
    r.alphaChannel =
        t.alphaChannel() >= 0 && t.alphaChannel() < t.numChannels() ? t.alphaChannel() : -1;
    r.faces = t.numFaces();
    for (int f = 0; f < t.numFaces(); f++) {
        const Ptex::FaceInfo& fi = t.getFaceInfo(f);
        // The two maxima are independent, so the pair need not belong to a single face: faces of
        // 64x8 and 16x32 give 64x32.
        if (fi.res.u() > r.largestU) r.largestU = fi.res.u();
        if (fi.res.v() > r.largestV) r.largestV = fi.res.v();
        r.constantFaces += fi.isConstant();
        r.subfaces += fi.isSubface();
    }
    r.uBorder = t.uBorderMode();
    r.vBorder = t.vBorderMode();
    r.edgeFilter = t.edgeFilterMode();
    r.mipMaps = t.hasMipMaps();
    r.edits = t.hasEdits();
    r.mesh = describeMeshMetadata(t);
}

// ---- text ----

template <typename T>
void appendValues(std::string& out, const std::vector<T>& v, const char* fmt, bool full) {
    // Sixteen values are printed in full; seventeen print the first sixteen and then the total.
    // The format is passed through at run time, so each caller must pair fmt with the element type
    // T.
    const size_t shown = full || v.size() < 16 ? v.size() : 16;
    for (size_t i = 0; i < shown; i++) {
        if (i) out += " ";
        appendf(out, fmt, v[i]);
    }
    if (shown < v.size()) appendf(out, " ... (%zu values)", v.size());
}

void appendMetaEntry(std::string& out, const MetaEntry& e, bool full) {
    // The widths are minimums: a key longer than 20 characters is printed whole and pushes the
    // rest of its line to the right.
    appendf(out, "  %-20s %-6s ", e.key.c_str(), Ptex::MetaDataTypeName(e.type));
    if (e.state == MetaEntry::State::NotRead) {
        out += "(not read)\n";
        return;
    }
    if (e.state == MetaEntry::State::Unreadable) {
        out += "(unreadable)\n";
        return;
    }
    switch (e.type) {
        case Ptex::mdt_string: {
            std::string q = quoted(e.text);
            // The limit counts the quotes and escapes. A result of 72 characters stays whole; a
            // longer one keeps 68, and the dots and closing quote bring it back to 72.
            if (!full && q.size() > 72) q = q.substr(0, 68) + "...\"";
            out += q;
            break;
        }
        case Ptex::mdt_int8:
        case Ptex::mdt_int16:
        case Ptex::mdt_int32:
            appendValues(out, e.ints, "%lld", full);
            break;
        case Ptex::mdt_float: {
            // Widening a float to double is exact, and nine significant digits are enough to tell
            // any two floats apart; doubles need the 17 used below.
            std::vector<double> wide(e.floats.begin(), e.floats.end());
            appendValues(out, wide, "%.9g", full);
            break;
        }
        case Ptex::mdt_double:
            appendValues(out, e.doubles, "%.17g", full);
            break;
    }
    out += "\n";
}

// Expects r.faceList to hold consecutive faces starting at r.firstFace, as describeFile stores
// them, because each id is computed from the position in the list.
void appendFaceList(std::string& out, const InfoReport& r) {
    const int nedges = r.meshType == Ptex::mt_quad ? 4 : 3;
    out += "face list:\n";
    appendf(out, "  %6s %10s %5s %-18s %s\n", "id", "res", "flags", "", "adjacent faces (edge)");
    for (size_t i = 0; i < r.faceList.size(); i++) {
        const Ptex::FaceInfo& fi = r.faceList[i];
        char res[32];
        // Joined into one string first so that the whole resolution can be right-aligned in its
        // column.
        std::snprintf(res, sizeof(res), "%dx%d", fi.res.u(), fi.res.v());
        // Each name brings its own trailing space. Several flags can exceed the 18-column field,
        // as "constant nbconstant " does with 20 characters, and then the edges shift right.
        std::string flags;
        if (fi.isConstant()) flags += "constant ";
        if (fi.isNeighborhoodConstant()) flags += "nbconstant ";
        if (fi.isSubface()) flags += "subface ";
        if (fi.hasEdits()) flags += "edited ";
        appendf(out, "  %6d %10s  0x%02x %-18s", r.firstFace + int(i), res, fi.flags,
                flags.c_str());
        // Each edge prints its name, the adjacent face and, in brackets, that face's edge, so
        // 12(2) means edge 2 of face 12.
        for (int e = 0; e < nedges; e++)
            appendf(out, " %s=%d(%d)", Ptex::EdgeIdName(Ptex::EdgeId(e)), fi.adjface(e),
                    fi.adjedge(e));
        out += "\n";
    }
}

// ---- JSON ----

void writeMetaJson(const MetaEntry& e, JsonWriter& j) {
    j.beginObject();
    j.key("key").value(e.key);
    j.key("type").value(Ptex::MetaDataTypeName(e.type));
    // The key is out before the state is known, so each branch below has to write exactly one
    // value before anything else.
    j.key("value");
    if (e.state != MetaEntry::State::Read) {
        j.null();
        j.key("error").value(e.state == MetaEntry::State::NotRead ? "not read" : "unreadable");
    } else if (e.type == Ptex::mdt_string) {
        j.value(e.text);
    } else {
        // Numbers are an array even when there is just one. Only the vector matching the type has
        // elements, so at most one of the loops writes, and floats keep their own overload with
        // its shorter digits.
        j.beginArray(true);
        for (int64_t v : e.ints) j.value(v);
        for (float v : e.floats) j.value(v);
        for (double v : e.doubles) j.value(v);
        j.endArray();
    }
    j.endObject();
}

void writeFaceJson(int id, const Ptex::FaceInfo& fi, int nedges, JsonWriter& j) {
    j.beginObject();
    j.key("id").value(id);
    j.key("res").beginArray(true);
    j.value(fi.res.u());
    j.value(fi.res.v());
    j.endArray();
    // A decimal number here, where the text list shows hexadecimal: 0x0a there is 10 here.
    j.key("flags").value(int(fi.flags));
    j.key("constant").value(fi.isConstant());
    j.key("nbconstant").value(fi.isNeighborhoodConstant());
    j.key("subface").value(fi.isSubface());
    j.key("edited").value(fi.hasEdits());
    // adjFaces and adjEdges are parallel arrays indexed by this face's edge, so entry 2 of both
    // describes the neighbour across edge 2.
    j.key("adjFaces").beginArray(true);
    for (int e = 0; e < nedges; e++) j.value(fi.adjface(e));
    j.endArray();
    j.key("adjEdges").beginArray(true);
    for (int e = 0; e < nedges; e++) j.value(fi.adjedge(e));
    j.endArray();
    j.endObject();
}

void writeSummaryJson(const InfoReport& r, JsonWriter& j) {
    j.key("meshType").value(Ptex::MeshTypeName(r.meshType));
    j.key("dataType").value(Ptex::DataTypeName(r.dataType));
    j.key("channels").value(r.channels);
    j.key("alphaChannel");
    if (r.alphaChannel >= 0)
        j.value(r.alphaChannel);
    else
        j.null();
    j.key("faces").beginObject();
    j.key("count").value(r.faces);
    j.key("constant").value(r.constantFaces);
    j.key("subfaces").value(r.subfaces);
    j.key("largest").beginArray(true);
    j.value(r.largestU);
    j.value(r.largestV);
    j.endArray();
    j.endObject();
    j.key("borderModes").beginObject();
    j.key("u").value(Ptex::BorderModeName(r.uBorder));
    j.key("v").value(Ptex::BorderModeName(r.vBorder));
    j.endObject();
    j.key("edgeFilter").value(Ptex::EdgeFilterModeName(r.edgeFilter));
    j.key("mipMaps").value(r.mipMaps);
    j.key("edits").value(r.edits);
    // The key is present in either case, with null when the texture carries no mesh; "problem"
    // appears only when the mesh disagrees.
    j.key("mesh");
    if (!r.mesh.present) {
        j.null();
    } else {
        j.beginObject();
        j.key("vertices").value(r.mesh.vertices);
        j.key("faces").value(r.mesh.faces);
        j.key("corners").value(r.mesh.corners);
        j.key("agrees").value(r.mesh.agrees);
        if (!r.mesh.agrees) j.key("problem").value(r.mesh.problem);
        j.endObject();
    }
}

void writeLines(const char* name, const std::vector<std::string>& lines, JsonWriter& j) {
    j.key(name).beginArray();
    for (const std::string& l : lines) j.value(l);
    j.endArray();
}

}  // namespace

// The face range includes both ends and applies only when listFaces is set.
InfoReport describeFile(PtexTexture& t, const std::string& path, PtexMessages& messages,
                        bool listFaces, int first, int last) {
    InfoReport r;
    r.path = path;
    r.described = true;
    // Taken before the reads below, so the warnings gathered up to here are kept apart from
    // anything the reads report.
    const std::string warnings = messages.takeWarnings();
    if (!warnings.empty()) r.warnings.push_back(withoutPath(warnings, path));
    readSummary(t, r);
    readMetadata(t, r);
    r.listFaces = listFaces;
    if (listFaces) {
        r.firstFace = first;
        // last is clipped to the texture: with 100 faces, 95 to 200 lists 95 to 99. A first at or
        // beyond the face count gives an empty list.
        for (int f = first; f <= last && f < t.numFaces(); f++)
            r.faceList.push_back(t.getFaceInfo(f));
    }
    // A metadata block that cannot be read leaves no key to name: the reader's message does.
    const std::string unread = messages.take();
    // If readMetadata has already added an error, the reader's message is dropped, since take()
    // was called either way.
    if (r.errors.empty() && !unread.empty())
        r.errors.push_back(withoutPath("metadata unreadable (" + unread + ")", path));
    return r;
}

// Leaves r.described unset, so writeInfoJson writes the check section without a summary. Adjacency
// problems come first, then mesh problems, then a reader message if there is one.
InfoReport checkFile(PtexTexture& t, const std::string& path, PtexMessages& messages) {
    InfoReport r;
    r.path = path;
    r.checked = true;
    messages.takeWarnings();  // each such neighbour is one of the problems
    r.problems = checkAdjacency(t);
    for (CheckProblem& p : checkMeshMetadata(t)) r.problems.push_back(std::move(p));
    // Taken after both checks, because their reads can be what makes the reader complain.
    const std::string unread = messages.take();
    // Face and edge of -1 mark a problem tied to no place; the JSON shows them as null.
    if (!unread.empty()) r.problems.push_back({-1, -1, withoutPath("unreadable: " + unread, path)});
    return r;
}

// Prints the described part of the report only; warnings, errors and problems are not in this
// text.
std::string infoText(const InfoReport& r, bool full) {
    std::string out;
    appendf(out, "file:          %s\n", r.path.c_str());
    appendf(out, "mesh type:     %s\n", Ptex::MeshTypeName(r.meshType));
    appendf(out, "data type:     %s\n", Ptex::DataTypeName(r.dataType));
    appendf(out, "channels:      %d\n", r.channels);
    if (r.alphaChannel >= 0)
        appendf(out, "alpha channel: %d\n", r.alphaChannel);
    else
        out += "alpha channel: none\n";
    appendf(out, "faces:         %d (%d constant, %d subfaces; largest %dx%d)\n", r.faces,
            r.constantFaces, r.subfaces, r.largestU, r.largestV);
    appendf(out, "border modes:  u %s, v %s\n", Ptex::BorderModeName(r.uBorder),
            Ptex::BorderModeName(r.vBorder));
    appendf(out, "edge filter:   %s\n", Ptex::EdgeFilterModeName(r.edgeFilter));
    appendf(out, "mip maps:      %s\n", r.mipMaps ? "yes" : "no");
    appendf(out, "edits:         %s\n", r.edits ? "yes" : "no");
    if (!r.mesh.present)
        out += "mesh:          none\n";
    else
        appendf(out, "mesh:          %d vertices, %d faces, %d corners; %s\n", r.mesh.vertices,
                r.mesh.faces, r.mesh.corners,
                r.mesh.agrees ? "agrees with the faces" : r.mesh.problem.c_str());
    appendf(out, "metadata:      %zu keys\n", r.metadata.size());
    for (const MetaEntry& e : r.metadata) appendMetaEntry(out, e, full);
    if (r.listFaces) appendFaceList(out, r);
    return out;
}

// Every line starts with the path, so the output for several files can be joined and still be told
// apart.
std::string checkText(const InfoReport& r) {
    if (r.problems.empty()) return r.path + ": ok\n";
    std::string out;
    for (const CheckProblem& p : r.problems) out += r.path + ": " + p.line() + "\n";
    return out;
}

// The described and checked parts are independent, and a report may carry either. The warnings and
// errors arrays are written in all cases, empty or not, so a reader can count on both keys.
void writeInfoJson(const InfoReport& r, JsonWriter& j) {
    j.beginObject();
    j.key("file").value(r.path);
    if (r.described) {
        writeSummaryJson(r, j);
        j.key("metadata").beginArray();
        for (const MetaEntry& e : r.metadata) writeMetaJson(e, j);
        j.endArray();
        if (r.listFaces) {
            const int nedges = r.meshType == Ptex::mt_quad ? 4 : 3;
            j.key("faceList").beginArray();
            for (size_t i = 0; i < r.faceList.size(); i++)
                writeFaceJson(r.firstFace + int(i), r.faceList[i], nedges, j);
            j.endArray();
        }
    }
    if (r.checked) {
        j.key("check").beginObject();
        j.key("ok").value(r.problems.empty());
        j.key("problems").beginArray();
        for (const CheckProblem& p : r.problems) {
            j.beginObject();
            j.key("face");
            if (p.face >= 0)
                j.value(p.face);
            else
                j.null();
            j.key("edge");
            if (p.edge >= 0)
                j.value(p.edge);
            else
                j.null();
            j.key("problem").value(p.text);
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    writeLines("warnings", r.warnings, j);
    writeLines("errors", r.errors, j);
    j.endObject();
}

}  // namespace vez::tools

/*
 * ymtool unpack FILE -o OUT [--member N | --all]: writes a file member of an LZH archive
 * (the first, the Nth, or every one into a folder), whatever it holds, CRC checked. A file
 * that is not an archive is refused.
 */
#include <filesystem>
#include <iostream>

#include "tools/ymtool/CommandLine.h"
#include "tools/ymtool/LzhMembers.h"
#include "tools/ymtool/OutputNames.h"

namespace {

// The text that --help prints to standard output. Its exit codes match the ones that unpackTo,
// unpackAll and ymtoolUnpack return: 0 written, 1 a refused member, 2 bad usage or a failed write.
const char kHelp[] =
    "Usage: ymtool unpack FILE -o OUT [--member N | --all]\n"
    "Writes the first file member of the LZH archive FILE (whatever it holds), CRC\n"
    "checked. A file that is not an archive, or a damaged member, is refused (exit 1).\n"
    "OUT is written under a temporary name and renamed when complete ('-': standard\n"
    "output); it never replaces FILE and is never written through a symbolic link.\n"
    "\n"
    "  -o, --output OUT  the file to write (required); with --all the folder (made when\n"
    "                    missing)\n"
    "  --member N        the Nth file member, 1.. (the first)\n"
    "  --all             every file member into the folder OUT, each under the name it\n"
    "                    carries without its folders, made safe (FAT/exFAT-safe characters,\n"
    "                    no leading dot, device names and twins numbered)\n"
    "  -h, --help        this help\n"
    "\n"
    "Exit codes: 0 written, 1 refused (with --all: some member; the others are written),\n"
    "2 bad usage, an unreadable FILE or an OUT that cannot be written.\n";

// Option ids handed back to the parseOptions callback in ymtoolUnpack; the callback treats any id
// other than kMember and kAll as kOutput.
constexpr int kOutput = 1;
constexpr int kMember = 2;
constexpr int kAll = 3;

// Unpacks the first file member of data[offset..] and writes it to `output`; an exit code.
int unpackTo(const std::vector<uint8_t>& bytes, size_t offset, const std::string& where,
             const std::string& output, const std::vector<FileId>& inputs) {
    void* image = nullptr;
    size_t imageSize = 0;
    const char* message = nullptr;
    // tw_unpack gets the bytes from `offset` to the end, so an offset from the member listing
    // makes it start at that member's header. A refusal by the library is exit 1; any other
    // failure is exit 2.
    const int result =
        tw_unpack(bytes.data() + offset, bytes.size() - offset, &image, &imageSize, &message);
    if (result != TW_OK) {
        complain(where + ": " + loadMessage(message != nullptr ? message : ""));
        return result == TW_ERROR_REFUSED ? kExitLoadFailed : kExitUsage;
    }
    std::string why;
    // FILE's identity in `inputs` goes to the writer along with OUT. The image is freed whether or
    // not the write succeeded, and a failed write is exit 2.
    const bool written = writeFileAtomically(output, image, imageSize, why, &inputs);
    tw_free(image);
    if (!written) {
        complain(why);
        return kExitUsage;
    }
    return kExitOk;
}

// The name a member is written under: its stored name without folders (the Atari's '\'
// and LZH's 0xFF separators too), as a safe file name.
std::string memberFileName(const LzhMember& member, size_t number, bool fat) {
    std::string name = member.name;
    // Everything up to the last '/', '\\' or 0xFF byte is dropped, so "MUSIC\\TUNE.YM" becomes
    // "TUNE.YM".
    const size_t cut = name.find_last_of("/\\\xFF");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    // A stored name that is empty, or that ends in a separator, falls back to the member's 1-based
    // number, e.g. "member-3".
    if (name.empty()) name = "member-" + std::to_string(number);
    NameFields fields;
    fields.file = validUtf8(name);
    // The name goes through validUtf8 and then the "{file}" template of expandName, which applies
    // the `fat` rules.
    return expandName("{file}", fields, fat);
}

int unpackAll(const std::vector<uint8_t>& bytes, const std::string& path,
              const std::vector<LzhMember>& members, const std::string& folder,
              const std::vector<FileId>& inputs) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Errors from create_directories are reported only when the path is still not a folder
    // afterwards. So an existing folder passes, and an existing plain file is refused as "not a
    // folder".
    if (!std::filesystem::is_directory(folder)) {
        complain(folder + ": cannot make the folder: " +
                 (error ? error.message() : std::string("not a folder")));
        return kExitUsage;
    }
    // All names are built before any write, so makeUnique can number twins across the whole
    // archive.
    std::vector<std::string> names;
    for (size_t m = 0; m < members.size(); ++m)
        names.push_back(memberFileName(members[m], m + 1, true));
    makeUnique(names, true);
    // worst keeps the highest code seen: 0 when every member was written, 1 when some member was
    // refused while the rest were still written.
    int worst = kExitOk;
    for (size_t m = 0; m < members.size(); ++m) {
        const std::string where = path + " (member " + std::to_string(m + 1) + ")";
        const int code = unpackTo(bytes, members[m].offset, where,
                                  (std::filesystem::path(folder) / names[m]).string(), inputs);
        worst = std::max(worst, code);
        if (code == kExitUsage) break;  // the folder cannot take it: the others neither
    }
    return worst;
}

}  // namespace

int ymtoolUnpack(int argc, char** argv) {
    std::vector<std::string> files;
    bool help = false;
    std::string output;
    // 0 means no --member was given; parseInt limits a given value to 1..65535.
    int64_t member = 0;
    bool all = false;
    if (!parseOptions(
            "unpack", argc, argv,
            {{"output", 'o', true, kOutput}, {"member", 0, true, kMember}, {"all", 0, false, kAll}},
            files, help, [&](int id, const std::string& v) {
                if (id == kMember) return parseInt("--member", v, 1, 65535, member);
                // Assigns and returns true, which tells parseOptions the option was accepted.
                if (id == kAll) return all = true;
                // Only -o/--output reaches this line.
                output = v;
                return true;
            })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (files.size() != 1) {
        complain("unpack: give exactly one FILE (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    if (output.empty()) {
        complain("unpack: -o OUT is required (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    if (all && member > 0) {
        complain("unpack: --member and --all exclude each other");
        return kExitUsage;
    }
    if (all && output == "-") {
        complain("unpack: --all writes into a folder, not standard output");
        return kExitUsage;
    }
    const std::string& path = files[0];
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readFile(path, bytes, why)) {
        complain(path + ": " + why);
        return kExitUsage;
    }
    std::vector<FileId> inputs;
    FileId id;
    // Standard input has no file identity, and when fileIdOf fails the list stays empty.
    if (path != "-" && fileIdOf(path, id)) inputs.push_back(id);
    // The first member (no --member, or --member 1) needs no listing: tw_unpack at offset 0 takes
    // it.
    if (member <= 1 && !all) return unpackTo(bytes, 0, path, output, inputs);
    std::vector<LzhMember> members;
    // whole tells whether the listing reached the end of the archive. When it stops early,
    // `members` keeps the ones found before that point and `why` says what stopped it.
    const bool whole = lzhMembers(bytes.data(), bytes.size(), members, why);
    if (members.empty()) {
        complain(path + ": " + (whole ? std::string("the archive holds no file member") : why));
        return kExitLoadFailed;
    }
    if (all) {
        const int code = unpackAll(bytes, path, members, output, inputs);
        // The listed members are written first; a listing cut short then raises the exit code to
        // at least 1.
        if (!whole)
            complain(path + ": after member " + std::to_string(members.size()) + ": " + why);
        return whole ? code : std::max(code, kExitLoadFailed);
    }
    // E.g. --member 3 of an archive with 2 members gives "it holds 2 file members", plus what
    // ended the listing when it stopped early.
    if (member > static_cast<int64_t>(members.size())) {
        complain(path + ": --member " + std::to_string(member) + ": it holds " +
                 std::to_string(members.size()) +
                 (members.size() == 1 ? " file member" : " file members") +
                 (whole ? "" : " before " + why));
        return kExitLoadFailed;
    }
    // --member is 1-based and the vector is 0-based.
    return unpackTo(bytes, members[static_cast<size_t>(member - 1)].offset,
                    path + " (member " + std::to_string(member) + ")", output, inputs);
}

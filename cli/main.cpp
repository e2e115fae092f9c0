// norvex: the command-line client of the recovery engine.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "norvex_version.h"

namespace norvex::cli {

// Usage goes to standard error after a mistake, so it never mixes with a command's tab-separated
// output on standard output.
void printUsage(bool toError) {
    std::FILE* out = toError ? stderr : stdout;
    // This text documents the list columns, the recoverability codes 1 to 4, the restore filters
    // and the PATH@OFFSET volume form. It has to match runList's header, the restore option parser
    // and the volume column that runPartitions prints.
    std::fputs(
        "Usage: norvex COMMAND [OPTIONS] DEVICE-OR-IMAGE\n"
        "\n"
        "Finds deleted files on FAT12, FAT16, FAT32, exFAT and NTFS volumes and restores them. The\n"
        "source is only ever read. On exFAT the quick search lists the live files too, with\n"
        "recoverability 4.\n"
        "\n"
        "Commands:\n"
        "  list [SOURCE OPTIONS] VOLUME\n"
        "                              list the deleted files a quick search finds, one tab-separated\n"
        "                              line each: index, long name, extension, size, path, start\n"
        "                              cluster, first cluster, recoverability, attributes, type.\n"
        "                              Recoverability: 1 intact as far as the file system can tell,\n"
        "                              2 its second cluster is in use again, 3 overwritten (a cluster\n"
        "                              of its data is in use again; on NTFS as $Bitmap has it), 4 found\n"
        "                              by its content, a live exFAT file, or an NTFS file of a volume\n"
        "                              whose $Bitmap cannot be read.\n"
        "  restore [OPTIONS] VOLUME OUTDIR\n"
        "                              quick search, then write every deleted file found into\n"
        "                              OUTDIR under its folder path. Existing files are never\n"
        "                              overwritten: a taken name gets _1, _2... before its extension.\n"
        "      --types jpg,png,...     only files whose name or found type has one of these\n"
        "                              extensions\n"
        "      --min-size N, --max-size N\n"
        "                              only files of at least / at most N bytes (K, M, G allowed)\n"

        "\n"
        "Source options (list and restore):\n"
        "      --deep                  full analysis: look at every cluster and recognise files by\n"
        "                              their content (finds files of formatted or damaged volumes,\n"
        "                              and lost FAT partitions, listed with type 2). Shows progress on\n"
        "                              a terminal; Ctrl-C stops it and keeps what was found.\n"
        "      --free-only             with --deep: scan only the clusters the file system leaves\n"
        "                              free (FAT, NTFS), so the data of live files is not listed.\n"
        "                              A volume whose allocation cannot be read is scanned whole,\n"
        "                              with a note on standard error. Not with --found-partition.\n"
        "      --found-partition N     search (or with --deep, scan) the N-th partition that a deep\n"
        "                              scan of VOLUME finds\n"
        "      --options N             the quick search's option mask (default 7: live folders,\n"
        "                              deleted folders, clusters of live files)\n"
        "\n"
        "Other commands:\n"
        "  partitions SOURCE           list the MBR or GPT partitions of a whole-disk image or\n"
        "                              device, with the volume path to use for each.\n"
        "  help                        show this text.\n"
        "  --version                   print the program's name and version.\n"
        "\n"
        "A VOLUME is a block device (/dev/sdb1, /dev/mmcblk0p1, /dev/loop0) or a disk image file.\n"
        "PATH@OFFSET names the volume that starts OFFSET bytes into PATH, for example\n"
        "card.img@1048576 for a partition 1 MiB into a whole-card image. A path that names an\n"
        "existing file is always taken whole, so file names containing '@' still work.\n"
        "\n"
        "Reading a device needs read permission on it: run as root, or as a member of the 'disk'\n"
        "group.\n",
        out);
}

}  // namespace norvex::cli

// Dispatches on the first argument. A usage mistake exits with code 2, and a recognised command
// returns its own exit code.
int main(int argc, char** argv) {
    using namespace norvex::cli;
    // With no command word there is nothing to dispatch, so the usage is shown as an error.
    if (argc < 2) {
        printUsage(true);
        return 2;
    }
    std::string command = argv[1];
    // Commands receive only the words after the command, as commands.h requires; with just a
    // command this vector is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    // Asked-for help is not an error: it goes to standard output and exits with 0.
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(false);
        return 0;
    }
    if (command == "--version") {
        std::printf("norvex %s\n", NORVEX_VERSION);
        return 0;
    }
    if (command == "list") {
        return runList(args);
    }
    if (command == "restore") {
        return runRestore(args);
    }
    if (command == "partitions") {
        return runPartitions(args);
    }
    // An unknown command is reported by name before the usage, both on standard error, with exit
    // code 2 as for other usage mistakes.
    std::fprintf(stderr, "norvex: unknown command '%s'\n\n", command.c_str());
    printUsage(true);
    return 2;
}

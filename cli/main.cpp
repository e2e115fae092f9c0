// norvex: the command-line client of the recovery engine.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace norvex::cli {

void printUsage(bool toError) {
    std::FILE* out = toError ? stderr : stdout;
    std::fputs(
        "Usage: norvex COMMAND [OPTIONS] DEVICE-OR-IMAGE\n"
        "\n"
        "Finds deleted files on FAT12, FAT16 and FAT32 volumes and restores them. The source is\n"
        "only ever read.\n"
        "\n"
        "Commands:\n"
        "  list [--options N] VOLUME   list the deleted files a quick search finds, one tab-separated\n"
        "                              line each: index, long name, extension, size, path, start\n"
        "                              cluster, first cluster, recoverability, attributes.\n"
        "                              N is the search's option mask (default 7: live folders,\n"
        "                              deleted folders, clusters of live files).\n"
        "  restore [OPTIONS] VOLUME OUTDIR\n"
        "                              quick search, then write every deleted file found into\n"
        "                              OUTDIR under its folder path. Existing files are never\n"
        "                              overwritten: a taken name gets _1, _2... before its extension.\n"
        "      --types jpg,png,...     only files whose name or found type has one of these\n"
        "                              extensions\n"
        "      --min-size N, --max-size N\n"
        "                              only files of at least / at most N bytes (K, M, G allowed)\n"
        "      --options N             the search's option mask, as for list\n"
        "  partitions SOURCE           list the MBR or GPT partitions of a whole-disk image or\n"
        "                              device, with the volume path to use for each.\n"
        "  help                        show this text.\n"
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

int main(int argc, char** argv) {
    using namespace norvex::cli;
    if (argc < 2) {
        printUsage(true);
        return 2;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage(false);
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
    std::fprintf(stderr, "norvex: unknown command '%s'\n\n", command.c_str());
    printUsage(true);
    return 2;
}

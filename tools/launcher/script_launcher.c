/* Native launcher of the shipped outside programs that are JavaScript: the glTF Validator build
 * ("validators/gltf_validator") and the LOD helper ("helpers/orvo-character-lod").
 *
 * Each program is a hash-checked npm bundle plus a command-line script of this project, assembled by the
 * build into "{ORVO_LAUNCHER_NAME}.js" and embedded below with .incbin, so that the SHA-256 of this
 * executable also covers every line of JavaScript that will run. ORVO_LAUNCHER_NAME is fixed per program
 * at build time.
 *
 * At run time the launcher copies the embedded script into a sealed memory file (nothing is written to
 * disk, and once sealed the text can no longer change), then replaces itself with node, named by an
 * absolute path fixed at build time and given an empty environment: NODE_OPTIONS, NODE_PATH and the
 * like cannot inject code or modules. A fixed loader passed with -e reads the script from the memory
 * file's descriptor and runs it; every argument of the launcher is passed after "--" so that none of
 * them can be read as an option of node. Because the launcher execs node, node keeps its process id:
 * whoever kills the launcher's process kills node.
 *
 * The bytes of this executable are pinned (PINNED_BUILD_SHA256 in pins.hpp), so the build compiles it
 * with fixed flags and without debug information, symbols or build paths.
 *
 * Exit status: node's (the script's own); 2 with one line on standard error when the launcher itself
 * cannot start node.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef ORVO_NODE_EXECUTABLE
#error "ORVO_NODE_EXECUTABLE must name node by an absolute path"
#endif
#ifndef ORVO_LAUNCHER_NAME
#error "ORVO_LAUNCHER_NAME must name the program; its script is ORVO_LAUNCHER_NAME \".js\""
#endif
#define ORVO_LAUNCHER_SCRIPT ORVO_LAUNCHER_NAME ".js"

/* The assembled script, between these two labels. The build runs the compiler in the folder that holds
 * the script, so no path is named here or recorded in the output. */
extern const unsigned char orvo_launcher_script[] __attribute__((visibility("hidden")));
extern const unsigned char orvo_launcher_script_end[] __attribute__((visibility("hidden")));
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl orvo_launcher_script\n"
    ".hidden orvo_launcher_script\n"
    "orvo_launcher_script:\n"
    ".incbin \"" ORVO_LAUNCHER_SCRIPT "\"\n"
    ".globl orvo_launcher_script_end\n"
    ".hidden orvo_launcher_script_end\n"
    "orvo_launcher_script_end:\n"
    ".byte 0\n"
    ".previous\n");

/* Node's -e loader: reads the whole script from the inherited descriptor, closes it and runs the script
 * as the body of a function that receives node's require. "%d" is the descriptor, twice. */
static const char LOADER_FORMAT[] =
    "const fs=require('fs'),vm=require('vm');"
    "const source=fs.readFileSync(%d,'utf8');fs.closeSync(%d);"
    "vm.compileFunction(source,['require'],{filename:'" ORVO_LAUNCHER_SCRIPT "'})(require);";

/* Arguments put before the launcher's own: node, -e, loader, --. */
enum { NODE_PREFIX_ARGUMENTS = 4 };

static int fail(const char* step) {
    fprintf(stderr, ORVO_LAUNCHER_NAME ": %s: %s\n", step, strerror(errno));
    return 2;
}

static int write_all(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return 0;
}

int main(int argc, char** argv) {
    const size_t script_bytes = (size_t)(orvo_launcher_script_end - orvo_launcher_script);

    /* Not close-on-exec: node must inherit the descriptor to read the script from it. */
    int fd = memfd_create(ORVO_LAUNCHER_SCRIPT, MFD_ALLOW_SEALING);
    if (fd < 0) return fail("memfd_create");
    if (write_all(fd, orvo_launcher_script, script_bytes) != 0) return fail("write script");
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        return fail("seal script");
    }
    if (lseek(fd, 0, SEEK_SET) != 0) return fail("rewind script");

    char loader[sizeof LOADER_FORMAT + 32];
    int loader_length = snprintf(loader, sizeof loader, LOADER_FORMAT, fd, fd);
    if (loader_length < 0 || (size_t)loader_length >= sizeof loader) {
        errno = EOVERFLOW;
        return fail("loader");
    }

    const size_t own_arguments = argc > 1 ? (size_t)argc - 1 : 0;
    char** arguments = calloc(own_arguments + NODE_PREFIX_ARGUMENTS + 1, sizeof *arguments);
    if (arguments == NULL) return fail("arguments");
    arguments[0] = (char*)ORVO_NODE_EXECUTABLE;
    arguments[1] = (char*)"-e";
    arguments[2] = loader;
    arguments[3] = (char*)"--";
    for (size_t i = 0; i < own_arguments; ++i) arguments[NODE_PREFIX_ARGUMENTS + i] = argv[i + 1];

    char* const empty_environment[] = {NULL};
    execve(ORVO_NODE_EXECUTABLE, arguments, empty_environment);
    return fail("start " ORVO_NODE_EXECUTABLE);
}

/* Native launcher of the shipped outside programs that are JavaScript: the glTF Validator build
 * ("validators/gltf_validator") and the LOD helper ("helpers/orvo-character-lod").
 *
 * Each program is a hash-checked npm bundle plus a command-line script of this project, assembled by the
 * build into "{ORVO_LAUNCHER_NAME}.js" and embedded below with .incbin, so that the SHA-256 of this
 * executable also covers every line of JavaScript that will run. ORVO_LAUNCHER_NAME is fixed per program
 * at build time.
 *
 * A program built with ORVO_LAUNCHER_CODE_CACHE also embeds "{ORVO_LAUNCHER_NAME}.jscache", the V8 code
 * cache that the build made for its script with this same node (tools/launcher/code_cache.cmake), and its
 * script is then one function expression rather than a function body. Node reads the compiled code from
 * the cache instead of compiling the script and its functions again on every run; a node that does not
 * accept the cache (another version, say) compiles the script as if there were none. Being embedded, the
 * cache is covered by the executable's SHA-256 like the script itself.
 *
 * At run time the launcher copies the embedded script (and cache) into sealed memory files (nothing is
 * written to disk, and once sealed the bytes can no longer change), then replaces itself with node, named
 * by an absolute path fixed at build time and given an empty environment: NODE_OPTIONS, NODE_PATH and the
 * like cannot inject code or modules. A fixed loader passed with -e reads the memory files from their
 * descriptors and runs the script; every argument of the launcher is passed after "--" so that none of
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

/* Embeds FILE between the labels NAME and NAME_end. The build runs the compiler in the folder that holds
 * the file, so no path is named here or recorded in the output. */
#define ORVO_EMBED(NAME, FILE)                                                   \
    extern const unsigned char NAME[] __attribute__((visibility("hidden")));     \
    extern const unsigned char NAME##_end[] __attribute__((visibility("hidden"))); \
    __asm__(".section .rodata\n"                                                \
            ".balign 16\n"                                                      \
            ".globl " #NAME "\n"                                                \
            ".hidden " #NAME "\n" #NAME ":\n"                                   \
            ".incbin \"" FILE "\"\n"                                            \
            ".globl " #NAME "_end\n"                                            \
            ".hidden " #NAME "_end\n" #NAME "_end:\n"                           \
            ".byte 0\n"                                                         \
            ".previous\n")

ORVO_EMBED(orvo_launcher_script, ORVO_LAUNCHER_SCRIPT);
#ifdef ORVO_LAUNCHER_CODE_CACHE
ORVO_EMBED(orvo_launcher_cache, ORVO_LAUNCHER_NAME ".jscache");

/* Node's -e loader: reads the script and its code cache from the inherited descriptors (the script's
 * "%d" twice, then the cache's), closes them, compiles the script with the cache and calls the function
 * it evaluates to with node's require. */
static const char LOADER_FORMAT[] =
    "const fs=require('fs'),vm=require('vm');"
    "const source=fs.readFileSync(%d,'utf8');fs.closeSync(%d);"
    "const cachedData=fs.readFileSync(%d);fs.closeSync(%d);"
    "new vm.Script(source,{filename:'" ORVO_LAUNCHER_SCRIPT "',cachedData}).runInThisContext()(require);";
#else
/* Node's -e loader: reads the whole script from the inherited descriptor, closes it and runs the script
 * as the body of a function that receives node's require. "%d" is the descriptor, twice. */
static const char LOADER_FORMAT[] =
    "const fs=require('fs'),vm=require('vm');"
    "const source=fs.readFileSync(%d,'utf8');fs.closeSync(%d);"
    "vm.compileFunction(source,['require'],{filename:'" ORVO_LAUNCHER_SCRIPT "'})(require);";
#endif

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

/* What failed, by step, in the launcher's one line on standard error. */
struct memory_file_steps {
    const char* write;
    const char* seal;
    const char* rewind;
};
static const struct memory_file_steps SCRIPT_STEPS = {"write script", "seal script", "rewind script"};

/* A sealed memory file holding the bytes from BYTES to END, read from its start. Not close-on-exec: node
 * must inherit the descriptor to read it. On failure returns -1 with errno set and *FAILED naming the
 * step. */
static int sealed_memory_file(const char* name, const unsigned char* bytes, const unsigned char* end,
                              const struct memory_file_steps* steps, const char** failed) {
    *failed = "memfd_create";
    int fd = memfd_create(name, MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    *failed = steps->write;
    if (write_all(fd, bytes, (size_t)(end - bytes)) != 0) return -1;
    *failed = steps->seal;
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return -1;
    *failed = steps->rewind;
    if (lseek(fd, 0, SEEK_SET) != 0) return -1;
    return fd;
}

int main(int argc, char** argv) {
    const char* failed = NULL;
    int fd = sealed_memory_file(ORVO_LAUNCHER_SCRIPT, orvo_launcher_script, orvo_launcher_script_end, &SCRIPT_STEPS,
                                &failed);
    if (fd < 0) return fail(failed);
#ifdef ORVO_LAUNCHER_CODE_CACHE
    static const struct memory_file_steps CACHE_STEPS = {"write code cache", "seal code cache", "rewind code cache"};
    int cache_fd = sealed_memory_file(ORVO_LAUNCHER_NAME ".jscache", orvo_launcher_cache, orvo_launcher_cache_end,
                                      &CACHE_STEPS, &failed);
    if (cache_fd < 0) return fail(failed);
#endif

    char loader[sizeof LOADER_FORMAT + 64];
#ifdef ORVO_LAUNCHER_CODE_CACHE
    int loader_length = snprintf(loader, sizeof loader, LOADER_FORMAT, fd, fd, cache_fd, cache_fd);
#else
    int loader_length = snprintf(loader, sizeof loader, LOADER_FORMAT, fd, fd);
#endif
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

/* A stand-in for the validator executable, driven by environment variables (all optional), in order:
 *   ORVO_FAKE_RECORD_DIR    write argv.txt (one argument a line), cwd.txt, stdin.txt ("null" when standard
 *                           input is the null device) and copies of model.glb and validator-config.yaml
 *   ORVO_FAKE_PID_FILE      write this process's id
 *   ORVO_FAKE_LEAVE_GROUP   move into the parent's process group (away from the one it was started in)
 *   ORVO_FAKE_GRANDCHILD_PID_FILE  start a child that sleeps 30 s holding both output pipes; write its id
 *   ORVO_FAKE_STDERR_TEXT   write these bytes to standard error
 *   ORVO_FAKE_STDERR_FILL   write this many 'e' bytes to standard error
 *   ORVO_FAKE_STDOUT_FILE   copy this file to standard output
 *   ORVO_FAKE_STDOUT_FILL   write this many 'x' bytes to standard output
 *   ORVO_FAKE_SLEEP_SECONDS sleep this long, ignoring SIGTERM
 *   ORVO_FAKE_SIGNAL        end by this signal
 *   ORVO_FAKE_EXIT          exit status (default 0)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* env(const char* name) {
    return getenv(name);
}

static void write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written <= 0) _exit(70);
        bytes += written;
        size -= (size_t)written;
    }
}

static void fill(int fd, unsigned long long count, char byte) {
    char chunk[65536];
    memset(chunk, byte, sizeof chunk);
    while (count > 0) {
        size_t n = count < sizeof chunk ? (size_t)count : sizeof chunk;
        write_all(fd, chunk, n);
        count -= n;
    }
}

static void copy_file(const char* from, int to) {
    int in = open(from, O_RDONLY);
    if (in < 0) return;
    char chunk[65536];
    ssize_t got;
    while ((got = read(in, chunk, sizeof chunk)) > 0) write_all(to, chunk, (size_t)got);
    close(in);
}

static int create(const char* folder, const char* name) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

static void write_text(const char* folder, const char* name, const char* text) {
    int fd = create(folder, name);
    if (fd < 0) _exit(71);
    write_all(fd, text, strlen(text));
    close(fd);
}

static void record(const char* folder, int argc, char** argv) {
    int fd = create(folder, "argv.txt");
    if (fd < 0) _exit(71);
    for (int i = 0; i < argc; ++i) {
        write_all(fd, argv[i], strlen(argv[i]));
        write_all(fd, "\n", 1);
    }
    close(fd);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == NULL) _exit(72);
    write_text(folder, "cwd.txt", cwd);
    struct stat in, null;
    int is_null =
        fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev;
    write_text(folder, "stdin.txt", is_null ? "null" : "other");
    static const char* const copies[] = {"model.glb", "validator-config.yaml"};
    for (int i = 0; i < 2; ++i) {
        int out = create(folder, copies[i]);
        if (out < 0) _exit(71);
        copy_file(copies[i], out);
        close(out);
    }
}

static void write_pid(const char* path, pid_t pid) {
    char text[32];
    snprintf(text, sizeof text, "%d", (int)pid);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(73);
    write_all(fd, text, strlen(text));
    close(fd);
}

int main(int argc, char** argv) {
    const char* value;
    if ((value = env("ORVO_FAKE_RECORD_DIR")) != NULL) record(value, argc, argv);
    if ((value = env("ORVO_FAKE_PID_FILE")) != NULL) write_pid(value, getpid());
    if (env("ORVO_FAKE_LEAVE_GROUP") != NULL && setpgid(0, getpgid(getppid())) != 0) _exit(74);
    if ((value = env("ORVO_FAKE_GRANDCHILD_PID_FILE")) != NULL) {
        pid_t child = fork();
        if (child == 0) {
            sleep(30);
            _exit(0);
        }
        write_pid(value, child);
    }
    if ((value = env("ORVO_FAKE_STDERR_TEXT")) != NULL) write_all(2, value, strlen(value));
    if ((value = env("ORVO_FAKE_STDERR_FILL")) != NULL) fill(2, strtoull(value, NULL, 10), 'e');
    if ((value = env("ORVO_FAKE_STDOUT_FILE")) != NULL) copy_file(value, 1);
    if ((value = env("ORVO_FAKE_STDOUT_FILL")) != NULL) fill(1, strtoull(value, NULL, 10), 'x');
    if ((value = env("ORVO_FAKE_SLEEP_SECONDS")) != NULL) {
        signal(SIGTERM, SIG_IGN);
        sleep((unsigned)atoi(value));
    }
    if ((value = env("ORVO_FAKE_SIGNAL")) != NULL) {
        int number = atoi(value);
        signal(number, SIG_DFL);
        raise(number);
    }
    value = env("ORVO_FAKE_EXIT");
    return value != NULL ? atoi(value) : 0;
}

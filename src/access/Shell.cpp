#include "access/Shell.h"

#include "outside/Utility.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ocnp::access {

std::string documentForShell(const std::string& Documento) {
    if (Documento.find('"') == std::string::npos && Documento.find(' ') != std::string::npos)
        return "\"" + Documento + "\"";
    return Documento;
}

void AbrirDocumento(const std::string& Documento, bool Minimizado) {
    (void)Minimizado; // the desktop opener has no minimised start
    std::string target = documentForShell(Documento);
#ifndef _WIN32
    // The opener takes the document as one argument: the shell's quotes would become part of its name.
    if (target.size() >= 2 && target.front() == '"' && target.back() == '"' && target != Documento)
        target = Documento;
#endif
    outside::Workstation::shellOpen(target);
}

bool startWithoutWaiting(const std::string& program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string prog = program;
    std::string arg = argument;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reaped aside so that it never becomes a zombie; nothing here waits for it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ocnp::access

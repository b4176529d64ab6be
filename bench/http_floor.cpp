// The HTTP floor of a short call: libmicrohttpd in the application server's own thread mode
// (epoll, one HTTP thread per usable processor, connections accepted on a thread of its own
// and added to the daemon, so they spread over the HTTP threads as the server's do) answering
// every POST with one fixed body, read from a file: a getItens answer as the server writes it.
// It reads the request's body and writes the answer; nothing else. bench_getitens starts it
// under the server's taskset.
//
//   http_floor BODY_FILE        prints "port N" once it listens; ends on SIGTERM

#include <microhttpd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string g_body;

MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*, size_t* uploadSize, void** state)
{
    static int begun;
    if (*state == nullptr) { // the headers: the body comes in the next calls
        *state = &begun;
        return MHD_YES;
    }
    if (*uploadSize != 0) { // a piece of the body, read and dropped
        *uploadSize = 0;
        return MHD_YES;
    }
    MHD_Response* response = MHD_create_response_from_buffer(g_body.size(), g_body.data(), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: http_floor ARQUIVO_DA_RESPOSTA\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // before any thread starts, so that sigwait takes it
    std::ifstream file(argv[1], std::ios::binary);
    g_body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 128) != 0
        || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("http_floor");
        return 1;
    }

    cpu_set_t usable;
    sched_getaffinity(0, sizeof usable, &usable);
    const unsigned threads = unsigned(CPU_COUNT(&usable));
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET, 0,
                                          nullptr, nullptr, answer, nullptr, MHD_OPTION_THREAD_POOL_SIZE, threads,
                                          MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "http_floor: libmicrohttpd did not start\n");
        return 1;
    }
    std::thread([listening, daemon] {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), peerLength);
        }
    }).detach();

    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    MHD_stop_daemon(daemon);
    return 0;
}

#include <cstring>

#include "common/Error.h"
#include "platform/FileInternals.h"

namespace quandrel::fs {

namespace internal {

[[noreturn]] void ThrowCannotOpen(const std::string &path, const std::string &reason)
{
    throw Error("Cannot open file \"" + path + "\". " + reason);
}

int OpenForReading(const Place &place, LinkPolicy links, struct stat &st)
{
    const std::string &path = place.Path();
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
    Fd fd(::openat(place.At(), place.Name(), flags | O_NOATIME));
    if (!fd.valid() && errno == EPERM)
        fd.adopt(::openat(place.At(), place.Name(), flags));
    if (!fd.valid())
        ThrowCannotOpen(path, SystemErrorText(errno));
    if (::fstat(fd.get(), &st) != 0)
        ThrowCannotOpen(path, SystemErrorText(errno));
    if (S_ISDIR(st.st_mode))
        ThrowCannotOpen(path, SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode))
        ThrowCannotOpen(path, SystemErrorText(EINVAL));
    return fd.release();
}

}  // namespace internal

using internal::Fd;
using internal::OpenForReading;
using internal::ThrowCannotOpen;

void ReadWholeFileInto(const Place &place, std::uint64_t maxSize, std::string &data, LinkPolicy links)
{
    const std::string &path = place.Path();
    struct stat st;
    Fd fd(OpenForReading(place, links, st));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxSize)
        throw OutOfMemory();
    // One byte more than the size is asked for: a regular file that delivers fewer bytes than
    // asked has reached its end, so one read both takes the content and shows that the file did
    // not grow meanwhile (a file that grew would lose its new tail if rewritten from this copy).
    const std::size_t want = static_cast<std::size_t>(size) + 1;
    try {
        data.clear();
        // Room for a sixteenth more, so that line ends made longer (LF to CR LF) fit in place.
        data.reserve(want + want / 16 + 2);
        data.resize(want);
    } catch (const std::exception &) {
        data = std::string();
        throw OutOfMemory();
    }
    // Whatever ends the read early leaves no partial content behind.
    struct ClearOnError {
        std::string &data;
        bool done = false;
        ~ClearOnError()
        {
            if (!done)
                data.clear();
        }
    } guard{data};
    std::size_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), data.data() + done, want - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotOpen(path, SystemErrorText(errno));
        }
        done += static_cast<std::size_t>(n);
        if (done == want)
            ThrowCannotOpen(path, "The file grew while it was read");
        if (n == 0 || done == want - 1) {
            if (done < want - 1)
                ThrowCannotOpen(path, "The file shrank while it was read");
            break;
        }
    }
    data.resize(static_cast<std::size_t>(size));
    guard.done = true;
}

FileReader::FileReader(const Place &place, LinkPolicy links) : m_path(place.Path())
{
    struct stat st;
    Fd fd(OpenForReading(place, links, st));
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_stamp = internal::StampOf(st);
    if (m_size > (8u << 20))
        (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // read in pieces: read ahead
    m_fd = fd.release();
}

FileReader::~FileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t FileReader::Read(char *into, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(m_fd, into + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ThrowCannotOpen(m_path, SystemErrorText(errno));
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
        // A regular file that delivers fewer bytes than asked has reached its end: once its
        // size has come, no further call is needed to see that.
        if (got < n && m_done + got >= m_size)
            break;
    }
    m_done += got;
    if (m_done > m_size)
        ThrowCannotOpen(m_path, "The file grew while it was read");
    if (got < n && m_done < m_size)
        ThrowCannotOpen(m_path, "The file shrank while it was read");
    return got;
}

void FileReader::Rewind()
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        ThrowCannotOpen(m_path, SystemErrorText(errno));
    m_done = 0;
}

std::string ReadWholeFile(const Place &path, std::uint64_t maxSize, LinkPolicy links)
{
    std::string data;
    ReadWholeFileInto(path, maxSize, data, links);
    return data;
}

}  // namespace quandrel::fs

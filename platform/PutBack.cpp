// Putting a kept file back in place for an undo (RunStore.h).
#include <sys/stat.h>

#include <cerrno>

#include "common/Error.h"
#include "platform/FileInternals.h"
#include "platform/RunStore.h"

namespace quandrel::fs {

using internal::Fd;

// With move the keeper is renamed over the target. Otherwise its bytes are copied into a temporary
// beside the target, that temporary is renamed over the target, and the keeper is then unlinked.
void PutBack(const Place &kept, const Place &target, const FileStamp &expect, bool move)
{
    // This runs just before each rename, so the target is compared with expect as late as
    // possible. A missing target or any other stamp refuses the undo and leaves it untouched.
    const auto check = [&] {
        const std::optional<FileStamp> now = Stamp(target);
        if (!now)
            throw Error(kGoneSinceRun);
        if (*now != expect)
            throw Error(kChangedSinceRun);
    };
    const auto fail = [&target](int err) {
        throw Error("Cannot create file \"" + target.Path() + "\". " + SystemErrorText(err));
    };
    if (move) {
        check();
        if (::renameat(kept.At(), kept.Name(), target.At(), target.Name()) != 0)
            fail(errno);
        return;
    }
    Fd src;
    struct stat st;
    if (!internal::OpenSourceFile(kept, src, st))
        fail(errno ? errno : EINVAL);
    internal::TempFile temp(target);
    if (!temp.valid() || !internal::CopyIntoTempFile(src.get(), st, temp) || !temp.Name() || !temp.close())
        fail(errno ? errno : EIO);
    check();
    if (::renameat(temp.path().At(), temp.path().Name(), target.At(), target.Name()) != 0)
        fail(errno);
    // committed() comes only after the rename succeeds. The keeper's unlink result is ignored
    // because the target is already back.
    temp.committed();
    (void)::unlinkat(kept.At(), kept.Name(), 0);
}

}  // namespace quandrel::fs

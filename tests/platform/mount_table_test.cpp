// Reading the mount table for the filesystems mounted inside a watched tree.
#include "platform/posix/changes/mount_table.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>
#include <vector>

namespace {

using nolvar::win32::MountLine;
using nolvar::win32::OtherFilesystemsBelow;
using nolvar::win32::ParseMountTable;

// The watched tree is /srv/w on device 8:1.
const char* const kTable = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "30 22 0:5 / /proc rw,nosuid shared:2 - proc proc rw\n"
                           "40 22 0:40 / /srv/w/tmp rw - tmpfs tmpfs rw\n"
                           "41 40 0:41 / /srv/w/tmp/deeper rw - tmpfs tmpfs rw\n"
                           "42 22 8:1 /data /srv/w/bound rw - ext4 /dev/sda1 rw\n"
                           "43 22 0:43 / /srv/w/with\\040blank rw master:1 - nfs4 server:/x rw\n"
                           "44 22 0:44 / /srv/w2/beside rw - tmpfs tmpfs rw\n"
                           "45 22 0:45 / /srv/w/kernel rw - sysfs sysfs rw\n"
                           "46 45 0:46 / /srv/w/kernel/below rw - tmpfs tmpfs rw\n"
                           "not a mount line\n"
                           "47 22 0:47 / /srv/w/fuse rw - fuse.sshfs me@host:/ rw\n";

TEST(MountTable, ParsesEachLineAndUndoesTheEscapes) {
    const std::vector<MountLine> mounts = ParseMountTable(kTable);
    ASSERT_EQ(mounts.size(), 10u);
    EXPECT_EQ(mounts[5].id, 43u);
    EXPECT_EQ(mounts[5].device, makedev(0, 43));
    EXPECT_EQ(mounts[5].point, "/srv/w/with blank");
    EXPECT_EQ(mounts[5].type, "nfs4");
    EXPECT_EQ(mounts[5].source, "server:/x");
}

// Another filesystem below the tree is named once, by its topmost mount point: not one of the
// same filesystem (a bind mount, followed), not one beside the tree, not one below another.
// The kernel's own filesystems that hold no files are told apart, with what lies below them.
TEST(MountTable, NamesTheOtherFilesystemsInsideTheTree) {
    const std::vector<MountLine> mounts = ParseMountTable(kTable);
    const dev_t device = makedev(8, 1);
    EXPECT_EQ(OtherFilesystemsBelow(mounts, device, "/srv/w"),
              (std::vector<std::string>{"tmp", "fuse", "with blank"}));
    EXPECT_EQ(OtherFilesystemsBelow(mounts, device, "/srv/w", true),
              (std::vector<std::string>{"kernel"}));
    EXPECT_EQ(
        OtherFilesystemsBelow(mounts, device, "/"),
        (std::vector<std::string>{"srv/w/tmp", "srv/w/fuse", "srv/w2/beside", "srv/w/with blank"}));
    EXPECT_EQ(OtherFilesystemsBelow(mounts, makedev(0, 40), "/srv/w/tmp"),
              std::vector<std::string>{"deeper"});
    EXPECT_EQ(OtherFilesystemsBelow(mounts, device, ""), std::vector<std::string>{});
}

} // namespace

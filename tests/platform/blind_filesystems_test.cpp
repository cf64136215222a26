/*
 * Checks two functions on plain values and text, so no row needs a real mount. BlindReason takes a
 * filesystem's magic number and mount type and returns a reason when changes made elsewhere can go
 * unseen, or nothing. FindMountEntry picks one mount out of a mount table's text by its id. They
 * meet at the type string: the second test expects "fuse.sshfs" from the table, the form the FUSE
 * rows of the first pass in.
 */
#include "platform/posix/changes/blind_filesystems.h"

#include <linux/magic.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using nolvar::win32::BlindReason;
using nolvar::win32::FindMountEntry;

struct FilesystemCase {
    const char* name;
    unsigned long magic;
    // Decides only where the magic is shared: "fuse.sshfs" and "fuseblk" come with the same FUSE
    // magic and expect opposite answers. It may be empty, and the NFS magic must then still be
    // enough.
    const char* mountType;
    bool blind;
};

class BlindFilesystemTest : public ::testing::TestWithParam<FilesystemCase> {};

TEST_P(BlindFilesystemTest, TellsWhetherChangesElsewhereCanBeMissed) {
    const FilesystemCase& c = GetParam();
    const auto reason = BlindReason(c.magic, c.mountType);
    EXPECT_EQ(reason.has_value(), c.blind);
    // A missing reason becomes "why" and passes, so this fails only for a reason that is present
    // but empty.
    EXPECT_FALSE(reason.value_or("why").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, BlindFilesystemTest,
    ::testing::Values(
        // Local filesystems: every change passes through this kernel.
        FilesystemCase{"Ext4", EXT4_SUPER_MAGIC, "ext4", false},
        FilesystemCase{"Xfs", XFS_SUPER_MAGIC, "xfs", false},
        FilesystemCase{"Btrfs", BTRFS_SUPER_MAGIC, "btrfs", false},
        FilesystemCase{"Tmpfs", TMPFS_MAGIC, "tmpfs", false},
        FilesystemCase{"Overlay", OVERLAYFS_SUPER_MAGIC, "overlay", false},
        FilesystemCase{"UnknownType", 0x12345678, "", false},
        // Network and cluster filesystems, told by their magic alone.
        FilesystemCase{"Nfs", NFS_SUPER_MAGIC, "nfs4", true},
        FilesystemCase{"NfsWithoutMountTable", NFS_SUPER_MAGIC, "", true},
        FilesystemCase{"Cifs", CIFS_SUPER_MAGIC, "cifs", true},
        FilesystemCase{"Smb3", SMB2_SUPER_MAGIC, "smb3", true},
        FilesystemCase{"OldSmbfs", SMB_SUPER_MAGIC, "smbfs", true},
        FilesystemCase{"NinePee", V9FS_MAGIC, "9p", true},
        FilesystemCase{"Ceph", CEPH_SUPER_MAGIC, "ceph", true},
        FilesystemCase{"OpenAfs", AFS_SUPER_MAGIC, "afs", true},
        FilesystemCase{"KernelAfs", AFS_FS_MAGIC, "afs", true},
        FilesystemCase{"Lustre", 0x0BD00BD0, "lustre", true},
        FilesystemCase{"Ocfs2", OCFS2_SUPER_MAGIC, "ocfs2", true},
        FilesystemCase{"Gfs2", 0x01161970, "gfs2", true},
        FilesystemCase{"Coda", CODA_SUPER_MAGIC, "coda", true},
        // FUSE: blind in general, whatever program serves it, but for a local disk's driver.
        FilesystemCase{"FuseWithoutSubtype", FUSE_SUPER_MAGIC, "fuse", true},
        FilesystemCase{"FuseUnknownProgram", FUSE_SUPER_MAGIC, "fuse.someprogram", true},
        FilesystemCase{"Sshfs", FUSE_SUPER_MAGIC, "fuse.sshfs", true},
        FilesystemCase{"GlusterFs", FUSE_SUPER_MAGIC, "fuse.glusterfs", true},
        FilesystemCase{"Bindfs", FUSE_SUPER_MAGIC, "fuse.bindfs", true},
        FilesystemCase{"Virtiofs", FUSE_SUPER_MAGIC, "virtiofs", true},
        FilesystemCase{"FuseBlockDevice", FUSE_SUPER_MAGIC, "fuseblk", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The type and source stand after the optional fields, escaped as the kernel writes them; an
// old-style FUSE mount names its program in the source.
TEST(MountEntryTest, ReadsTypeAndSourceOfTheMount) {
    // The fields before the lone "-" vary in number: row 45 has no optional field, row 46 has two.
    // Type and source can therefore be found only from the separator, not by a fixed position. The
    // text holds \040, octal for a space.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "45 22 0:40 / /mnt/a\\040b rw,nosuid - fuse /srv/back\\040ing rw,user_id=0\n"
        "46 22 0:41 / /mnt/c rw shared:7 master:2 - nfs4 server:/export rw,vers=4.2\n"
        "47 22 0:42 / /mnt/d rw - fuse sshfs#user@host:/dir rw\n";
    const auto fuse = FindMountEntry(table, 45);
    ASSERT_TRUE(fuse);
    EXPECT_EQ(fuse->type, "fuse");
    EXPECT_EQ(fuse->source, "/srv/back ing");
    const auto nfs = FindMountEntry(table, 46);
    ASSERT_TRUE(nfs);
    EXPECT_EQ(nfs->type, "nfs4");
    EXPECT_EQ(nfs->source, "server:/export");
    const auto sshfs = FindMountEntry(table, 47);
    ASSERT_TRUE(sshfs);
    // The source "sshfs#user@host:/dir" gives its part before "#" to the plain type "fuse". Row 45
    // has no "#" in its source and stays "fuse".
    EXPECT_EQ(sshfs->type, "fuse.sshfs");
    // No row has the id 4, but three ids begin with that digit, so a match by prefix would wrongly
    // find one.
    EXPECT_FALSE(FindMountEntry(table, 4));
}

} // namespace

#include "platform/posix/changes/blind_filesystems.h"

#include "platform/posix/changes/mount_table.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace nolvar::win32 {

namespace {

// Magic numbers that <linux/magic.h> does not carry: they belong to filesystems built outside
// the kernel's tree, or to old ones.
constexpr unsigned long kLustreMagic = 0x0BD00BD0;
constexpr unsigned long kGfs2Magic = 0x01161970;
constexpr unsigned long kGpfsMagic = 0x47504653;
constexpr unsigned long kBeegfsMagic = 0x19830326;
constexpr unsigned long kOrangefsMagic = 0x20030528;
constexpr unsigned long kVboxsfMagic = 0x786F4256;
constexpr unsigned long kNcpMagic = 0x564C;

constexpr std::string_view kOtherMachines =
    "a network filesystem: other machines change it without this machine's kernel";
constexpr std::string_view kClusterNodes =
    "a cluster filesystem: the other nodes change it without this machine's kernel";
constexpr std::string_view kHostShare =
    "a folder shared by the host or another system: it changes it without this kernel";
constexpr std::string_view kFuseProgram =
    "served by a program (FUSE): it, or whoever writes into what it serves, changes the "
    "files without this machine's kernel";

struct ByMagic {
    unsigned long magic;
    std::string_view reason; // empty: every change is seen
};

// Filesystems told by their statfs type alone. FUSE is blind in general; the mount table's
// type names the exceptions among its programs (below).
constexpr ByMagic kByMagic[] = {
    {NFS_SUPER_MAGIC, kOtherMachines},  // NFS 2, 3 and 4
    {SMB_SUPER_MAGIC, kOtherMachines},  // the old smbfs
    {CIFS_SUPER_MAGIC, kOtherMachines}, // SMB shares (cifs)
    {SMB2_SUPER_MAGIC, kOtherMachines}, // SMB shares (smb3)
    {kNcpMagic, kOtherMachines},        // NetWare
    {CODA_SUPER_MAGIC, kOtherMachines}, // Coda, and davfs2 on top of it
    {AFS_SUPER_MAGIC, kOtherMachines},  // OpenAFS
    {AFS_FS_MAGIC, kOtherMachines},     // the kernel's own AFS client
    {CEPH_SUPER_MAGIC, kClusterNodes},  // CephFS
    {kLustreMagic, kClusterNodes},      // Lustre
    {OCFS2_SUPER_MAGIC, kClusterNodes}, // OCFS2, a shared disk
    {kGfs2Magic, kClusterNodes},        // GFS2, a shared disk
    {kGpfsMagic, kClusterNodes},        // IBM Storage Scale (GPFS)
    {kBeegfsMagic, kClusterNodes},      // BeeGFS
    {kOrangefsMagic, kClusterNodes},    // OrangeFS
    {V9FS_MAGIC, kHostShare},           // 9p: a virtual machine's or container's share
    {kVboxsfMagic, kHostShare},         // a virtual machine's shared folder
    {FUSE_SUPER_MAGIC, kFuseProgram},   // every FUSE program, unless named below
};

struct ByType {
    std::string_view type;
    std::string_view reason; // empty: every change is seen
};

// FUSE programs (and a few types) the mount table tells apart, where their reason differs from
// FUSE's in general.
constexpr ByType kByType[] = {
    // A local disk in a format the kernel has no driver for (NTFS, exFAT): the program is the
    // disk's only writer, and all of its writes pass through this kernel.
    {"fuseblk", ""},
    {"fuse.glusterfs", kClusterNodes},
    {"fuse.ceph-fuse", kClusterNodes},
    {"fuse.ceph", kClusterNodes},
    {"fuse.lizardfs", kClusterNodes},
    {"fuse.moosefs", kClusterNodes},
    {"fuse.sshfs", "a folder of another machine reached over SSH (sshfs): that machine "
                   "changes it without this machine's kernel"},
    {"fuse.rclone", "a cloud or network store (rclone): other machines change it"},
    {"fuse.s3fs", "a cloud store (s3fs): other machines change it"},
    {"fuse.gvfsd-fuse", "the desktop's network places (gvfs): other machines change them"},
    {"fuse.vmhgfs-fuse", kHostShare},
    {"virtiofs", kHostShare},
    {"fuse.bindfs", "a folder shown elsewhere (bindfs): writes into the folder behind it pass "
                    "by this mount"},
    {"fuse.mergerfs", "folders joined into one (mergerfs): writes into the folders behind it "
                      "pass by this mount"},
};

} // namespace

std::optional<std::string_view> BlindReason(unsigned long magic, std::string_view mountType) {
    const auto type = std::find_if(std::begin(kByType), std::end(kByType),
                                   [mountType](const ByType& t) { return t.type == mountType; });
    if (type != std::end(kByType)) {
        if (type->reason.empty())
            return std::nullopt;
        return type->reason;
    }
    const auto known = std::find_if(std::begin(kByMagic), std::end(kByMagic),
                                    [magic](const ByMagic& m) { return m.magic == magic; });
    if (known == std::end(kByMagic) || known->reason.empty())
        return std::nullopt;
    return known->reason;
}

std::optional<MountEntry> FindMountEntry(std::string_view mountTable, std::uint64_t mountId) {
    for (MountLine& line : ParseMountTable(mountTable)) {
        if (line.id != mountId)
            continue;
        MountEntry entry{std::move(line.type), std::move(line.source)};
        // Mounts made the old way carry the program's name in the source: "sshfs#host:/dir".
        const std::size_t hash = entry.source.find('#');
        if (entry.type == "fuse" && hash != std::string::npos && hash > 0)
            entry.type.append(".").append(entry.source, 0, hash);
        return entry;
    }
    return std::nullopt;
}

std::optional<BlindFilesystem> BlindFilesystemOf(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0)
        return std::nullopt;
    const auto magic = static_cast<unsigned long>(fs.f_type);
    MountEntry mount;
    struct statx st {};
    // Only the programs behind FUSE are told apart by the mount table; the type alone tells
    // the rest, and most watches never read the table.
    if (magic == FUSE_SUPER_MAGIC &&
        ::statx(folderFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) == 0 &&
        (st.stx_mask & STATX_MNT_ID)) {
        const UniqueFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (table) {
            if (auto found = FindMountEntry(ReadMountTable(table.get()), st.stx_mnt_id))
                mount = std::move(*found);
        }
    }
    const std::optional<std::string_view> reason = BlindReason(magic, mount.type);
    if (!reason)
        return std::nullopt;
    return BlindFilesystem{std::move(mount.type), std::move(mount.source), *reason};
}

} // namespace nolvar::win32

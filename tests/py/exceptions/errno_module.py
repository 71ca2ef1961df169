# exp: by hand (this system's errno numbers, which differ from the host's for the network errors)
import errno
names = ("EPERM ENOENT EIO EBADF EAGAIN ENOMEM EACCES EEXIST ENODEV EISDIR EINVAL ENOSPC EROFS "
         "EOPNOTSUPP ECONNRESET ENOBUFS ECONNREFUSED EADDRINUSE ECONNABORTED ETIMEDOUT EHOSTUNREACH "
         "EINPROGRESS EALREADY ENOTCONN").split()
for name in names:
    n = getattr(errno, name)
    # Every constant is a key of errorcode, naming it back.
    print(name, n, errno.errorcode[n] == name)
print(len(errno.errorcode), sorted(errno.errorcode) == sorted(getattr(errno, n) for n in names))
print(errno.__name__, hasattr(errno, "EDOM"), 3 in errno.errorcode, errno.errorcode.get(999))
try:
    errno.errorcode[1] = "X"
except TypeError:
    print("errorcode is fixed")
try:
    setattr(errno, "EPERM", 5)
except AttributeError:
    print("module is fixed")

# Inside compiled code errno.NAME is a constant; the module is still importable.
def enoent():
    return errno.ENOENT
print(enoent(), errno.ENOENT + 1)
try:
    open_error = OSError(errno.EROFS)
    raise open_error
except OSError as e:
    print(e.errno == errno.EROFS, errno.errorcode[e.errno], e)

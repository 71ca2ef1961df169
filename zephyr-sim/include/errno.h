// Error numbers of the board's C library, for every build of the simulated
// board. The host's <errno.h> numbers many codes differently (ENOSYS, ENOTSUP,
// ETIMEDOUT, ENOMSG, ...), and the firmware passes these numbers on to Python
// as OSError codes, so it must see the board's numbering on the host too. The
// host's `errno` variable and declarations are kept; only the code macros are
// replaced. Host calls report host numbers: code in the stand-in that checks a
// host error compares only codes 1-34, which both numberings share.
#pragma once
#include_next <errno.h>

#if defined(KR_BOARD_SIM)
#undef EPERM
// The host's header is read first, so its macros exist before they are replaced; the other order
// would let the host's numbers win. Each code is undefined before it is defined because redefining
// a macro with a different value draws a diagnostic, and undefining one the host lacks is
// harmless. Without KR_BOARD_SIM the host's header passes through unchanged.
#define EPERM 1
#undef ENOENT
#define ENOENT 2
#undef ESRCH
#define ESRCH 3
#undef EINTR
#define EINTR 4
#undef EIO
#define EIO 5
#undef ENXIO
#define ENXIO 6
#undef E2BIG
#define E2BIG 7
#undef ENOEXEC
#define ENOEXEC 8
#undef EBADF
#define EBADF 9
#undef ECHILD
#define ECHILD 10
#undef EAGAIN
#define EAGAIN 11
#undef ENOMEM
#define ENOMEM 12
#undef EACCES
#define EACCES 13
#undef EFAULT
#define EFAULT 14
#undef ENOTBLK
#define ENOTBLK 15
#undef EBUSY
#define EBUSY 16
#undef EEXIST
#define EEXIST 17
#undef EXDEV
#define EXDEV 18
#undef ENODEV
#define ENODEV 19
#undef ENOTDIR
#define ENOTDIR 20
#undef EISDIR
#define EISDIR 21
#undef EINVAL
#define EINVAL 22
#undef ENFILE
#define ENFILE 23
#undef EMFILE
#define EMFILE 24
#undef ENOTTY
#define ENOTTY 25
#undef ETXTBSY
#define ETXTBSY 26
#undef EFBIG
#define EFBIG 27
#undef ENOSPC
#define ENOSPC 28
#undef ESPIPE
#define ESPIPE 29
#undef EROFS
#define EROFS 30
#undef EMLINK
#define EMLINK 31
#undef EPIPE
#define EPIPE 32
#undef EDOM
#define EDOM 33
#undef ERANGE
// Last code of the shared range. From here on, a raw host number must not be compared with these
// names.
#define ERANGE 34
#undef ENOMSG
// On Linux 35 is EDEADLK, so a host deadlock error compared here would look like ENOMSG.
#define ENOMSG 35
#undef EIDRM
#define EIDRM 36
#undef ECHRNG
#define ECHRNG 37
#undef EL2NSYNC
#define EL2NSYNC 38
#undef EL3HLT
#define EL3HLT 39
#undef EL3RST
#define EL3RST 40
#undef ELNRNG
#define ELNRNG 41
#undef EUNATCH
#define EUNATCH 42
#undef ENOCSI
#define ENOCSI 43
#undef EL2HLT
#define EL2HLT 44
#undef EDEADLK
#define EDEADLK 45
#undef ENOLCK
#define ENOLCK 46
#undef EBADE
#define EBADE 50
#undef EBADR
#define EBADR 51
#undef EXFULL
#define EXFULL 52
#undef ENOANO
#define ENOANO 53
#undef EBADRQC
#define EBADRQC 54
#undef EBADSLT
#define EBADSLT 55
#undef EDEADLOCK
// Distinct from EDEADLK (45) here, while Linux commonly makes the two names one number.
#define EDEADLOCK 56
#undef EBFONT
#define EBFONT 57
#undef ENOSTR
#define ENOSTR 60
#undef ENODATA
#define ENODATA 61
#undef ETIME
#define ETIME 62
#undef ENOSR
#define ENOSR 63
#undef ENONET
#define ENONET 64
#undef ENOPKG
#define ENOPKG 65
#undef EREMOTE
#define EREMOTE 66
#undef ENOLINK
#define ENOLINK 67
#undef EADV
#define EADV 68
#undef ESRMNT
#define ESRMNT 69
#undef ECOMM
#define ECOMM 70
#undef EPROTO
#define EPROTO 71
#undef EMULTIHOP
#define EMULTIHOP 74
#undef ELBIN
#define ELBIN 75
#undef EDOTDOT
#define EDOTDOT 76
#undef EBADMSG
#define EBADMSG 77
#undef EFTYPE
// Linux has no such code; the name exists only through this definition.
#define EFTYPE 79
#undef ENOTUNIQ
#define ENOTUNIQ 80
#undef EBADFD
#define EBADFD 81
#undef EREMCHG
#define EREMCHG 82
#undef ELIBACC
#define ELIBACC 83
#undef ELIBBAD
#define ELIBBAD 84
#undef ELIBSCN
#define ELIBSCN 85
#undef ELIBMAX
#define ELIBMAX 86
#undef ELIBEXEC
#define ELIBEXEC 87
#undef ENOSYS
// Linux uses 38, which means EL2NSYNC in this table. The host's strerror() still reads host
// numbers, so it would describe 88 as ENOTSOCK.
#define ENOSYS 88
#undef ENMFILE
#define ENMFILE 89
#undef ENOTEMPTY
#define ENOTEMPTY 90
#undef ENAMETOOLONG
#define ENAMETOOLONG 91
#undef ELOOP
#define ELOOP 92
#undef EOPNOTSUPP
// Same number as on Linux, but there ENOTSUP equals it. Here ENOTSUP is 134, so code must test for
// the one a call really returns, and a switch may list both.
#define EOPNOTSUPP 95
#undef EPFNOSUPPORT
#define EPFNOSUPPORT 96
#undef ECONNRESET
#define ECONNRESET 104
#undef ENOBUFS
#define ENOBUFS 105
#undef EAFNOSUPPORT
#define EAFNOSUPPORT 106
#undef EPROTOTYPE
#define EPROTOTYPE 107
#undef ENOTSOCK
#define ENOTSOCK 108
#undef ENOPROTOOPT
#define ENOPROTOOPT 109
#undef ESHUTDOWN
#define ESHUTDOWN 110
#undef ECONNREFUSED
#define ECONNREFUSED 111
#undef EADDRINUSE
#define EADDRINUSE 112
#undef ECONNABORTED
#define ECONNABORTED 113
#undef ENETUNREACH
#define ENETUNREACH 114
#undef ENETDOWN
#define ENETDOWN 115
#undef ETIMEDOUT
// Linux uses 110, which is ESHUTDOWN here, and gives 116 to ESTALE.
#define ETIMEDOUT 116
#undef EHOSTDOWN
#define EHOSTDOWN 117
#undef EHOSTUNREACH
#define EHOSTUNREACH 118
#undef EINPROGRESS
#define EINPROGRESS 119
#undef EALREADY
// Linux uses 114, which is ENETUNREACH here. Zephyr-style calls return it negated, as -120.
#define EALREADY 120
#undef EDESTADDRREQ
#define EDESTADDRREQ 121
#undef EMSGSIZE
#define EMSGSIZE 122
#undef EPROTONOSUPPORT
#define EPROTONOSUPPORT 123
#undef ESOCKTNOSUPPORT
#define ESOCKTNOSUPPORT 124
#undef EADDRNOTAVAIL
#define EADDRNOTAVAIL 125
#undef ENETRESET
#define ENETRESET 126
#undef EISCONN
#define EISCONN 127
#undef ENOTCONN
#define ENOTCONN 128
#undef ETOOMANYREFS
#define ETOOMANYREFS 129
#undef EPROCLIM
#define EPROCLIM 130
#undef EUSERS
#define EUSERS 131
#undef EDQUOT
#define EDQUOT 132
#undef ESTALE
#define ESTALE 133
#undef ENOTSUP
// Drivers return this one for unsupported requests; comparing their result with EOPNOTSUPP would
// miss it.
#define ENOTSUP 134
#undef ENOMEDIUM
#define ENOMEDIUM 135
#undef ENOSHARE
#define ENOSHARE 136
#undef ECASECLASH
#define ECASECLASH 137
#undef EILSEQ
#define EILSEQ 138
#undef EOVERFLOW
// Linux uses 75, which is ELBIN here.
#define EOVERFLOW 139
#undef ECANCELED
#define ECANCELED 140
#undef ENOTRECOVERABLE
#define ENOTRECOVERABLE 141
#undef EOWNERDEAD
#define EOWNERDEAD 142
#undef ESTRPIPE
#define ESTRPIPE 143
#undef EWOULDBLOCK
// An alias, so it follows EAGAIN (11), and a switch cannot have a case for both names.
#define EWOULDBLOCK EAGAIN
#endif

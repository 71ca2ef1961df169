# Fannkuch: for every permutation of 1..N, count the prefix reversals needed
# until 1 comes first; prints a signed checksum over the permutations (in
# the order they are generated) and the largest count.

N = 9


def fannkuch(n):
    perm = list(range(n))
    count = [0] * n
    max_flips = 0
    checksum = 0
    sign = 1
    r = n
    while True:
        while r != 1:
            count[r - 1] = r
            r -= 1
        if perm[0] != 0:
            p = perm[:]
            flips = 0
            k = p[0]
            while k != 0:
                # Reverse the first k + 1 entries.
                i = 0
                j = k
                while i < j:
                    p[i], p[j] = p[j], p[i]
                    i += 1
                    j -= 1
                flips += 1
                k = p[0]
            if flips > max_flips:
                max_flips = flips
            checksum += sign * flips
        sign = -sign
        # Next permutation by rotating prefixes.
        while True:
            if r == n:
                return checksum, max_flips
            first = perm[0]
            for i in range(r):
                perm[i] = perm[i + 1]
            perm[r] = first
            count[r] -= 1
            if count[r] > 0:
                break
            r += 1


checksum, flips = fannkuch(N)
print(checksum)
print("Pfannkuchen(%d) = %d" % (N, flips))

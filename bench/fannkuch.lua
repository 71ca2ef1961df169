-- The work of fannkuch.py in Lua: prefix reversals over every permutation
-- of 0..N-1 in the same generation order, same checksum and maximum.

local N = 9

local function fannkuch(n)
  local perm, count, p = {}, {}, {}
  for i = 0, n - 1 do perm[i] = i; count[i] = 0 end
  local max_flips, checksum, sign, r = 0, 0, 1, n
  while true do
    while r ~= 1 do
      count[r - 1] = r
      r = r - 1
    end
    if perm[0] ~= 0 then
      for i = 0, n - 1 do p[i] = perm[i] end
      local flips = 0
      local k = p[0]
      while k ~= 0 do
        local i, j = 0, k
        while i < j do
          p[i], p[j] = p[j], p[i]
          i = i + 1
          j = j - 1
        end
        flips = flips + 1
        k = p[0]
      end
      if flips > max_flips then max_flips = flips end
      checksum = checksum + sign * flips
    end
    sign = -sign
    while true do
      if r == n then return checksum, max_flips end
      local first = perm[0]
      for i = 0, r - 1 do perm[i] = perm[i + 1] end
      perm[r] = first
      count[r] = count[r] - 1
      if count[r] > 0 then break end
      r = r + 1
    end
  end
end

local checksum, flips = fannkuch(N)
print(checksum)
print(string.format("Pfannkuchen(%d) = %d", N, flips))

-- The work of spectral_norm.py in Lua: power iteration on A^T A for the
-- same N x N truncation, printed to the same four places.

local N = 400
local ITERATIONS = 10

local function a(i, j)
  local ij = i + j
  return 1.0 / ((ij * (ij + 1)) // 2 + i + 1)
end

local function times(v, n)
  local out = {}
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + a(i, j) * v[j] end
    out[i] = s
  end
  return out
end

local function times_transposed(v, n)
  local out = {}
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + a(j, i) * v[j] end
    out[i] = s
  end
  return out
end

local function times_ata(v, n)
  return times_transposed(times(v, n), n)
end

local u = {}
for i = 0, N - 1 do u[i] = 1.0 end
local v = u
for _ = 1, ITERATIONS do
  v = times_ata(u, N)
  u = times_ata(v, N)
end

local vbv, vv = 0.0, 0.0
for i = 0, N - 1 do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(string.format("%.4f", (vbv / vv) ^ 0.5))

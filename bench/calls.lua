-- The work of calls.py in Lua: doubly recursive Fibonacci, the Takeuchi
-- function, and calls with default and variable arguments.

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  end
  return z
end

local function scaled(value, factor, offset)
  factor = factor or 3
  offset = offset or 1
  return value * factor + offset
end

local function total(...)
  local s = 0
  for _, v in ipairs({...}) do s = s + v end
  return s
end

local function options(t)
  -- Named arguments as a table, as Lua passes them; extras are counted.
  local extra = 0
  for k in pairs(t) do
    if k ~= "a" and k ~= "b" then extra = extra + 1 end
  end
  return t.a - t.b + extra
end

local function call_mix(rounds)
  local acc = 0
  for i = 0, rounds - 1 do
    acc = acc + scaled(i)
    acc = acc + scaled(i, 2)
    acc = acc + scaled(i, nil, 5)
    acc = acc + total(i, 1, 2)
    acc = acc + options({b = i, a = 3, c = 1})
    acc = acc & 0xFFFFFF
  end
  return acc
end

print("fib " .. fib(30))
print("tak " .. tak(24, 16, 8))
print("mix " .. call_mix(700000))

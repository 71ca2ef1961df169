# f-strings go through the same field formatting
x = 'ab'; n = 42; w = 6
print(f'{x:>5}|{n:05d}|{x!r}|{n:{w}}|{n:#x}|{{}}|{x + "c"}|{n * 2:,}')
print(f'{"é":*^5}', f'{3.5:.2f}', f'{n=}' if False else '')
s = 'hello'
print(s.upper().center(11, '*'), ' '.join(reversed(s)) if False else '', s.title())

# pow with a modulus: small and big operands, negative bases and moduli.
print(pow(3, 4, 5), pow(2, 100, 1000000007), pow(-7, 3, 10), pow(7, 3, -10))
print(pow(123456789123456789, 987654321, 10**30 + 7))
for args in [(2, 3, 0), (2.0, 3, 5)]:
    try:
        print(pow(*args))
    except (ValueError, TypeError) as e:
        print(type(e).__name__)

# Calls of a recursive script function: fib(n) makes about 1.6 ^ n calls.
import time

def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

start = time.process_time()
answer = fib(SIZE)
print(answer, time.process_time() - start)

# A string built by appending one short piece at a time.
import time

def run(n):
    s = ""
    i = 0
    while i < n:
        s = s + str(i % 10)
        i = i + 1
    return len(s)

start = time.process_time()
answer = run(SIZE)
print(answer, time.process_time() - start)

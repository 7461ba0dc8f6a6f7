# `make run` builds the Linux program and starts it; `make test` builds and runs every test.
.PHONY: run test bench clean

run:
	@scripts/setup --run
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --target tandempaste
	build/linux/tandempaste

test:
	@scripts/test

clean:
	rm -rf build/linux build/asan build/windows build/wine

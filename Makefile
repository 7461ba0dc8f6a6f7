# `make run` builds the Linux program and starts it; `make test` builds and runs every test.
.PHONY: run test dist test-dist bench fuzz clean

# Seconds each fuzz target runs for: `make fuzz FUZZ_SECONDS=30`.
FUZZ_SECONDS ?= 300

run:
	@scripts/setup --run
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --target tandempaste
	@scripts/run build/linux/tandempaste

test:
	@scripts/test

# The zip, the installer and the Debian package, in build/dist/.
dist:
	@scripts/dist

test-dist:
	@scripts/test-dist

bench:
	@scripts/setup --bench
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --target tandempaste tandempaste_bench
	build/linux/tandempaste_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/http-load.sh build/linux/tandempaste
	bench/idle-linux.sh build/linux/tandempaste
	bench/copy-latency.sh build/linux/tandempaste

fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

clean:
	rm -rf build/linux build/asan build/tsan build/fuzz build/windows build/release build/dist build/wine

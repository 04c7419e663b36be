# The two commands of the README. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench

deps:
	scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(BUILD) -j $(JOBS)

# Builds and starts the editor.
run: build
	$(BUILD)/vask $(ARGS)

# Builds and runs every test: C++ (ctest), the front end (Vitest) and end to end (the real
# program under Xvfb, driven through WebKitWebDriver).
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cd apps/desktop/ui && npx vitest run
	tests/e2e/run.sh $(BUILD)

bench: build
	bench/run.sh $(BUILD)

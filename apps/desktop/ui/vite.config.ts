/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { lezer } from "@lezer/generator/rollup";

// The build output is packed into the executable's asset table; every file is addressed by
// its hashed path under /assets/.
export default defineConfig({
  // lezer() compiles the editor's .grammar files into parsers at build and test time.
  plugins: [react(), lezer()],
  // Module workers, so the spell worker loads only the dictionary of the language it checks.
  worker: { format: "es" },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "safari16",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/setup.ts"],
    // A hang guard, not a speed limit: a case may take minutes on a loaded machine.
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});

import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { bootPagePlugin } from './scripts/bootPage.js';
import { iconsPlugin } from './scripts/iconsPlugin.js';
import { contractPlugin } from './scripts/genContract.mjs';
import { agentPlugin } from './scripts/buildAgent.mjs';

// The host embeds dist/ into the executable; a development build may load from the dev server instead.
export default defineConfig({
  plugins: [contractPlugin(), agentPlugin(), react(), bootPagePlugin(), iconsPlugin()],
  base: '/',
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    assetsInlineLimit: 0,
  },
});

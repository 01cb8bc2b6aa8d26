import { useEffect } from 'react';
import { handOverSplash } from '../boot/splashHandover';

/** The shell. For now it names the product and takes over from the boot splash once mounted. */
export function App() {
  useEffect(() => handOverSplash(document, window), []);

  return (
    <div className="app">
      <main className="app-placeholder">
        <h1>Marlix!</h1>
      </main>
    </div>
  );
}

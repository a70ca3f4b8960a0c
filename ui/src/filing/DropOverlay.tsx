// Covers the window while files are dragged over it, so that letting go is known to file them.
// The drop itself goes to the back end through the window; this layer only shows and hides.
import { FolderInput } from 'lucide-react';
import { useEffect, useState } from 'react';
import { listenDragDrop } from '../frame/commands';
import './filing.css';

export function DropOverlay() {
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    const listening = listenDragDrop(setVisible);
    return () => {
      void listening.then((stop) => stop()).catch(() => {
        // Nothing to stop: no drag will reach this layer any more either way.
      });
    };
  }, []);

  if (!visible) return null;
  return (
    <div className="drop-zone" role="status" data-testid="drop-zone">
      <div className="drop-card">
        <span className="drop-mark" aria-hidden="true">
          <FolderInput size={28} />
        </span>
        <h2 className="drop-title">Drop to file it</h2>
        <p className="drop-text">Each file goes to its sorted folder, like Move to Kelbo.</p>
      </div>
    </div>
  );
}

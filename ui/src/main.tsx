import { createRoot } from 'react-dom/client';
import { App } from './frame/App';
import './styles.css';

const root = document.getElementById('root');
if (!root) throw new Error('Kelbo: index.html has no #root element');
createRoot(root).render(<App />);

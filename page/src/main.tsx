import { render } from 'preact';
import './styles.css';
import { App } from './app';

// Mounts the player screen once into #root.
render(<App />, document.getElementById('root')!);

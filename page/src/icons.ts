// The outline icons the page uses (24-unit drawings, stroke 2, round caps and joins, drawn in
// the current text colour). Named imports from the package root: the bundler keeps only these.
export {
  Clock,
  Heart,
  History,
  ListMusic,
  Mic,
  Music,
  Pause,
  Play,
  Radio,
  RefreshCw,
  Search,
  SkipBack,
  SkipForward,
  Star,
  Users,
  Volume2,
  X,
  Zap,
} from 'lucide-preact';
